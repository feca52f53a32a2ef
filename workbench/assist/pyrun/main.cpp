// tarnix-pyrun: runs the code that a code assistant's model wrote, in an embedded Python interpreter
// of its own, one runner per assistant window. The workbench starts it without a shell in the
// window's private folder and talks to it over two pipes: one command per line on descriptor 3,
// one reply per line on descriptor 4 (JSON objects). The code's own output goes to standard output
// and error; a failure's message and traceback come back in the reply.
//
// Commands:
//   {"op":"load","rows":n,"columns":[{"name","type","file",...}]}  builds `df` from the typed column
//       files in the working folder (int64, float64, bool as bytes, datetime as int64 nanoseconds
//       with NaT, text as a dictionary plus uint32 codes, object as a JSON list of cells); `df`
//       stays between runs, so changes made in place remain.
//   {"op":"chart","backend":"TkAgg","fonts":[...]}  the chart settings of this runner.
//   {"op":"run","kind":"chart"|"analysis","code":"..."}  runs the code in a fresh namespace (pd, np,
//       df; plt and a new 10x6 figure `fig` for charts, closing earlier figures and showing the
//       new ones without blocking).
// Replies: {"op":...,"ok":true} or {"op":...,"ok":false,"message":...,"traceback":...}.
// Between commands the runner serves the events of its figure windows, so they stay usable.
#include <Python.h>

#include <cstdio>

namespace {

constexpr const char* kRunner = R"PY(
import json, os, select, sys, traceback

_state = {"df": None}


def _load(msg):
    import numpy as np
    import pandas as pd
    rows = int(msg["rows"])
    data = {}
    names = []

    def numbers(path, dtype):
        if rows == 0:
            return np.empty(0, dtype=dtype)
        return np.array(np.memmap(path, dtype=dtype, mode="r", shape=(rows,)))

    for i, col in enumerate(msg["columns"]):
        kind = col["type"]
        path = col.get("file", "")
        if kind == "int64":
            values = numbers(path, "<i8")
        elif kind == "float64":
            values = numbers(path, "<f8")
        elif kind == "bool":
            values = numbers(path, "u1").astype(bool)
        elif kind == "datetime":
            values = numbers(path, "<i8").view("datetime64[ns]")
        elif kind == "text":
            offsets = np.fromfile(col["offsets"], dtype="<u8")
            raw = open(col["dictionary"], "rb").read()
            size = len(offsets) - 1
            table = np.empty(size + 1, dtype=object)
            for k in range(size):
                table[k] = raw[offsets[k]:offsets[k + 1]].decode("utf-8")
            table[size] = np.nan
            codes = numbers(path, "<u4").astype(np.int64)
            codes[codes == 0xFFFFFFFF] = size
            values = table[codes]
        else:
            with open(path, "r", encoding="utf-8") as f:
                cells = json.load(f)
            values = np.empty(rows, dtype=object)
            for k, cell in enumerate(cells):
                if cell is None:
                    values[k] = np.nan
                elif isinstance(cell, dict):
                    if "none" in cell:
                        values[k] = None
                    else:
                        values[k] = pd.Timestamp(cell["ns"], unit="ns")
                else:
                    values[k] = cell
        data[i] = values
        names.append(col["name"])
    df = pd.DataFrame(data, index=pd.RangeIndex(rows), copy=False)
    df.columns = names
    _state["df"] = df


def _chart(msg):
    import matplotlib
    matplotlib.use(msg.get("backend") or "TkAgg")
    import matplotlib.pyplot as plt
    from matplotlib import font_manager
    wanted = list(msg.get("fonts") or [])
    listed = sorted({f.name for f in font_manager.fontManager.ttflist})
    cjk = [n for n in listed if "CJK" in n or n in ("WenQuanYi Zen Hei", "WenQuanYi Micro Hei",
                                                    "SimHei", "SimSun", "Microsoft YaHei", "PingFang SC")]
    plt.rcParams["font.sans-serif"] = wanted + [n for n in cjk if n not in wanted]
    plt.rcParams["axes.unicode_minus"] = False


def _run(msg):
    import numpy as np
    import pandas as pd
    names = {"__builtins__": __builtins__, "__name__": "__main__", "pd": pd, "np": np, "df": _state["df"]}
    chart = msg.get("kind") == "chart"
    if chart:
        import matplotlib.pyplot as plt
        plt.close("all")
        names["plt"] = plt
        names["fig"] = plt.figure(figsize=(10, 6))
    exec(compile(msg["code"], "<生成的代码>", "exec"), names)
    if chart:
        plt.show(block=False)


def _pump():
    helpers = sys.modules.get("matplotlib._pylab_helpers")
    if helpers is None:
        return
    for manager in helpers.Gcf.get_all_fig_managers():
        window = getattr(manager, "window", None)
        if window is None:
            continue
        try:
            while window.tk.dooneevent(2):  # DONT_WAIT: whatever is pending, then back
                pass
        except Exception:
            pass
        return


def _handle(msg):
    op = msg.get("op")
    try:
        if op == "load":
            _load(msg)
        elif op == "chart":
            _chart(msg)
        elif op == "run":
            _run(msg)
        else:
            raise ValueError("unknown command " + str(op))
        return {"op": op, "ok": True}
    except BaseException as e:
        tb = e.__traceback__
        while tb is not None and tb.tb_frame.f_code.co_filename != "<生成的代码>":
            tb = tb.tb_next
        text = "".join(traceback.format_exception(type(e), e, tb))
        return {"op": op, "ok": False, "message": str(e), "traceback": text}


def _main(commands, replies):
    pending = b""
    while True:
        ready, _, _ = select.select([commands], [], [], 0.02)
        if ready:
            chunk = os.read(commands, 1 << 16)
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                reply = _handle(json.loads(line.decode("utf-8")))
                sys.stdout.flush()
                sys.stderr.flush()
                os.write(replies, (json.dumps(reply, ensure_ascii=False) + "\n").encode("utf-8"))
        _pump()


_main(3, 4)
)PY";

}  // namespace

int main(int argc, char** argv) {
  PyPreConfig pre;
  PyPreConfig_InitIsolatedConfig(&pre);
  pre.utf8_mode = 1;
  if (PyStatus_Exception(Py_PreInitialize(&pre))) return 2;
  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.site_import = 1;
  config.buffered_stdio = 0;
  PyStatus status = PyConfig_SetBytesArgv(&config, argc, argv);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    std::fprintf(stderr, "无法启动Python解释器\n");
    return 2;
  }
  const int result = PyRun_SimpleString(kRunner);
  Py_FinalizeEx();
  return result == 0 ? 0 : 1;
}
