/*
 * Runs Tcl calls through Interp and checks both sides of its command list: what must be refused
 * and what must keep working. The two refusal tests go through tables of calls, catch TclError and
 * look for the interpreter's refusal text, then compare the state around the call with what was
 * recorded before: files, working folder, descriptors and channel settings. Each table row gets a
 * fresh Interp, while the scratch file and the process are shared and so are reset or compared for
 * each row. The last two tests use ordinary calls and the full list of refused names to show that
 * the refusals do not spread.
 */
#include "core/ui/interp.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/ui/allowed_commands_internal.h"
#include "refused_commands.h"
#include "tests/support/temp_folder.h"

namespace veltora::ui {
namespace interp_file_commands_test {

namespace fs = std::filesystem;

// One row of the table: a label for failure messages and the words of one Tcl call. The words stay
// plain strings because their marks can be replaced only once the temporary folder exists.
struct Way {
  const char* what;
  // "$F": the file that must not appear, "$S": an existing file, "$D": a folder, "$L": a library
  // that leaves the mark $F when it is loaded, "$P": a script outside Tcl's library
  std::vector<std::string> words;
};

// The paths that stand behind the marks $F, $S, $D and $P, in that order. $L has no field here, as
// its path comes from VELTORA_LOAD_PROBE.
struct Places {
  fs::path target, existing, folder, script;
};

// Builds the call for one row, one Obj per word. Marks are replaced inside a word too: with the
// target /tmp/t/made, the script "close [open {$F} w]" becomes "close [open {/tmp/t/made} w]". The
// braces in the scripts keep a path with spaces together as one Tcl word.
std::vector<Obj> wordsOf(const Way& way, const Places& places) {
  std::vector<Obj> words;
  // Takes a copy, so the row keeps its marks.
  for (std::string word : way.words) {
    // The pairs must all have one type to form a list that the loop can walk, which is why the
    // library's path is wrapped in std::string like the others.
    for (const auto& [mark, path] :
         {std::pair{"$F", places.target.string()}, std::pair{"$S", places.existing.string()},
          std::pair{"$D", places.folder.string()}, std::pair{"$L", std::string(VELTORA_LOAD_PROBE)},
          std::pair{"$P", places.script.string()}}) {
      // Every mark is two characters long, hence the 2. The search starts again from the front
      // after each replacement, so a path must not contain its own mark. Variables of the scripts,
      // such as $::e, match no mark and stay for Tcl.
      for (std::size_t at = word.find(mark); at != std::string::npos; at = word.find(mark)) word.replace(at, 2, path);
    }
    words.emplace_back(word);
  }
  return words;
}

// Every way a Tcl call or script could write, change, copy, rename, delete or make a file, run a
// program, reach the network, load code or change the process is refused by the interpreter's own
// refusal, and leaves the disk and the process as they were. Each way gets an interpreter of its
// own, so that one way's renames do not decide the next one.
TEST(InterpFileCommands, EveryWayOfWritingThroughTclIsRefused) {
  // Rows that begin with "eval" hand Tcl a whole script to parse; the others give the command its
  // words directly. Tcl appends its own arguments to a trace's script, and the ";#" at the end
  // turns them into a comment, so that exec or open sees only the words written here. Tcl ignores
  // errors raised in a command's rename trace, so that row catches the failure in ::e and raises
  // it again with error; without this the call would seem to have run.
  const std::vector<Way> ways = {
      {"open for writing", {"open", "$F", "w"}},
      {"open for appending", {"open", "$F", "a"}},
      {"open for update", {"open", "$S", "r+"}},
      {"open with write flags", {"open", "$F", "WRONLY CREAT"}},
      {"open with read-write flags", {"open", "$S", "RDWR"}},
      {"open read-only with creation", {"open", "$F", "RDONLY CREAT"}},
      {"open with permissions", {"open", "$F", "w", "0600"}},
      {"open of a pipe", {"open", "|touch $F"}},
      {"open through eval", {"eval", "close [open {$F} w]"}},
      {"open through uplevel", {"uplevel", "#0", "close [open {$F} w]"}},
      {"open in a lambda", {"apply", "{} {close [open {$F} w]}"}},
      {"open under another name", {"eval", "rename open myopen; close [myopen {$F} w]"}},
      {"open in a new interpreter", {"eval", "[interp create] eval {close [open {$F} w]}"}},
      {"file copy", {"file", "copy", "$S", "$F"}},
      {"file copy by its command", {"::tcl::file::copy", "$S", "$F"}},
      {"file rename", {"file", "rename", "$S", "$F"}},
      {"file delete", {"file", "delete", "$S"}},
      {"file mkdir", {"file", "mkdir", "$F"}},
      {"file link", {"file", "link", "$F", "$S"}},
      {"file link, symbolic", {"file", "link", "-symbolic", "$F", "$S"}},
      {"file tempfile", {"file", "tempfile", "name", "$F"}},
      {"file attributes setting permissions", {"file", "attributes", "$S", "-permissions", "0000"}},
      {"file attributes, abbreviated", {"file", "attr", "$S", "-perm", "0000"}},
      {"file mtime setting a time", {"file", "mtime", "$S", "0"}},
      {"file atime setting a time", {"file", "atime", "$S", "0"}},
      {"file mtime in a procedure", {"eval", "proc stamp {} {file mtime {$S} 0}; stamp"}},
      {"file mtime through an ensemble of one's own",
       {"eval", "namespace ensemble create -command ::stamp -map {set ::tcl::file::mtime}; stamp set {$S} 0"}},
      {"exec", {"exec", "touch", "$F"}},
      {"exec through eval", {"eval", "exec touch {$F}"}},
      {"exec renamed, in a procedure", {"eval", "rename exec run; proc p {} {run touch {$F}}; p"}},
      {"exec imported under another name",
       {"eval", "namespace eval ::a {namespace export *}; rename ::exec ::a::run;"
                "namespace eval ::b {namespace import ::a::run; run touch {$F}}"}},
      {"exec through an alias", {"interp", "alias", "", "run", "", "exec"}},
      {"exec hidden and invoked", {"eval", "interp hide {} exec; interp invokehidden {} exec touch {$F}"}},
      {"socket server", {"socket", "-server", "list", "0"}},
      {"socket client", {"socket", "localhost", "1"}},
      {"chan pipe", {"chan", "pipe"}},
      {"chan create", {"chan", "create", "write", "list"}},
      {"chan push", {"chan", "push", "stdout", "list"}},
      {"chan truncate", {"chan", "truncate", "stdout"}},
      {"zlib push", {"zlib", "push", "gzip", "stdout"}},
      {"load", {"load", "$L"}},
      {"load through a package", {"eval", "package ifneeded probe 1 {load {$L}}; package require probe"}},
      {"unload", {"unload", "$L"}},
      {"source outside Tcl's library", {"source", "$P"}},
      {"cd", {"cd", "$D"}},
      {"cd in a procedure", {"eval", "proc go {} {cd {$D}}; go"}},
      {"cd from the file dialogs' namespace", {"namespace", "eval", "::tk::dialog::file", "cd {$D}"}},
      {"cd in a lambda of the file dialogs' namespace", {"eval", "namespace eval ::tk::dialog::file {}; apply {{} {cd {$D}} ::tk::dialog::file}"}},
      {"cd in a procedure of one's own there", {"eval", "namespace eval ::tk::dialog::file {proc Go {} {cd {$D}}}; ::tk::dialog::file::Go"}},
      {"exec in an execution trace", {"eval", "trace add execution ::list enter {exec touch {$F} ;#}; list a"}},
      {"open in an execution trace", {"eval", "trace add execution ::list leave {close [open {$F} w] ;#}; list a"}},
      {"load in an execution trace", {"eval", "trace add execution ::list enter {load {$L} ;#}; list a"}},
      {"file delete in an execution trace", {"eval", "trace add execution ::list enter {file delete {$S} ;#}; list a"}},
      {"exec in an enterstep trace",
       {"eval", "proc p {} {list a}; trace add execution p enterstep {exec touch {$F} ;#}; p"}},
      {"an execution trace, abbreviated", {"eval", "proc p {} {list a}; trace a e p enters {exec touch {$F} ;#}; p"}},
      {"exec in a command trace", {"eval", "trace add command ::list rename {catch {exec touch {$F}} ::e ;#}; rename ::list ::l; error $::e"}},
      {"exec in a variable trace", {"eval", "trace add variable ::v write {exec touch {$F} ;#}; set ::v 1"}},
      {"encoding system", {"encoding", "system", "iso8859-1"}},
      {"encoding dirs", {"encoding", "dirs", "$D"}},
      {"exit", {"exit", "3"}},
      {"interp limit", {"interp", "limit", "", "commands", "-value", "1"}},
      {"interp recursionlimit", {"interp", "recursionlimit", "", "5"}},
      {"interp, abbreviated", {"interp", "cr"}},
      {"byte code assembled", {"::tcl::unsupported::assemble", "push 1"}},
      {"a script injected into a coroutine",
       {"eval", "coroutine c apply {{} {yield; yield}}; ::tcl::unsupported::inject c {exec touch {$F}}; c"}},
  };
  testing::TempFolder folder;
  // Nothing in the test creates "made" itself, so its presence after a call means that the call
  // had an effect.
  const Places places{folder / "made", folder / "existing.txt", folder / "folder", folder / "script.tcl"};
  // The folder has to exist, or cd would fail for an ordinary reason even without a refusal.
  fs::create_directory(places.folder);
  // Sourcing this script would set ::sourced, which is asked for after each call.
  platform::writeFileAtomically(places.script, "set ::sourced 1\n");
  // The library at $L writes to the path in this variable when it is loaded, so a load shows up as
  // the same file as a write would. Without the variable it leaves no mark and the check of the
  // target would say nothing about the load rows, hence ASSERT.
  ASSERT_EQ(setenv("VELTORA_LOAD_PROBE_MARK", places.target.c_str(), 1), 0);
  const fs::path workingFolder = fs::current_path();
  for (const Way& way : ways) {
    // Written anew for each row, because a row that got through could have deleted, renamed,
    // emptied or changed it, and the next row would then be judged on the wrong file.
    platform::writeFileAtomically(places.existing, "kept");
    // Sets exact permissions, so that the comparison below does not depend on the process's umask.
    fs::permissions(places.existing, fs::perms::owner_read | fs::perms::owner_write);
    // Read after the write, since each rewrite gives the file a new time.
    const auto written = fs::last_write_time(places.existing);
    Interp interp(false);
    // Stays in place if the call returns normally. It lacks the refusal's wording, so a call that
    // succeeds fails the first check and is shown as "(ran)".
    std::string tclWords = "(ran)";
    try {
      interp.call(wordsOf(way, places));
    } catch (const TclError& failure) {
      tclWords = failure.tclWords();
    }
    // Only the interpreter's own wording, "被拒绝", counts. An ordinary Tcl failure, such as the
    // socket client finding nobody on port 1, must not pass for a refusal.
    EXPECT_NE(tclWords.find("被拒绝"), std::string::npos) << way.what << ": " << tclWords;
    EXPECT_FALSE(fs::exists(places.target)) << way.what;
    // The existence test comes first, so a deleted file fails the expectation and is never read.
    EXPECT_TRUE(fs::exists(places.existing) && platform::readFile(places.existing) == "kept") << way.what;
    EXPECT_EQ(fs::status(places.existing).permissions(), fs::perms::owner_read | fs::perms::owner_write) << way.what;
    // With an error code, a missing file gives a time that does not match instead of an exception,
    // which would end the loop before the remaining rows ran.
    std::error_code missing;
    EXPECT_EQ(fs::last_write_time(places.existing, missing), written) << way.what;
    EXPECT_EQ(fs::current_path(), workingFolder) << way.what;
    // Asked without a further word, the command only reports the encoding. The question goes to
    // the interpreter that made the call, so it also shows that this one still answers after a
    // refusal.
    EXPECT_EQ(interp.call({"encoding", "system"}).str(), "utf-8") << way.what;
    EXPECT_FALSE(interp.call({"info", "exists", "::sourced"}).toBool()) << way.what;
    std::error_code ignored;
    // Clears up after a row that got through, so that it does not make the later rows fail as
    // well. remove_all is needed because "file mkdir" would leave a folder here, not a file.
    fs::remove_all(places.target, ignored);
    fs::current_path(workingFolder, ignored);
  }
  // The environment belongs to the whole process, so the variable must not outlive the test.
  unsetenv("VELTORA_LOAD_PROBE_MARK");
}

// The standard channels are the programs' console and the terminal's descriptors: a script can
// write to them and ask how they are set, but not close them (the next file the process opens
// would take the descriptor) nor change how they are read and written.
TEST(InterpFileCommands, TheStandardChannelsCannotBeClosedOrReconfigured) {
  // No paths are needed here, so the rows are Obj words from the start. The eval rows reach close
  // under a new name and name the channel through a variable.
  const std::vector<std::vector<Obj>> ways = {
      {"close", "stdout"},
      {"close", "stderr"},
      {"close", "stdin"},
      {"chan", "close", "stdout"},
      {"chan", "close", "stdout", "write"},
      {"eval", "rename close shut; shut stdout"},
      {"eval", "set c stdout; close $c"},
      {"fconfigure", "stdin", "-blocking", "0"},
      {"chan", "configure", "stdout", "-translation", "crlf"},
      {"fconfigure", "stderr", "-buffering", "full"},
      {"chan", "configure", "stdout", "-encoding", "iso8859-1"},
      {"seek", "stdout", "0"},
      {"chan", "seek", "stderr", "0", "end"},
  };
  // Given only a channel, fconfigure returns all its options as a list, so one string per channel
  // holds everything that could have changed. A new interpreter asks each time, so the answer does
  // not come from the one that was just refused.
  const auto settings = [] {
    Interp asking(false);
    std::vector<std::string> all;
    for (const char* channel : {"stdin", "stdout", "stderr"}) all.push_back(asking.call({"fconfigure", channel}).str());
    return all;
  };
  // For a closed descriptor fcntl returns -1, so a close changes this list. A switch to
  // non-blocking mode would show as well, as it is one of the flags.
  const auto descriptors = [] {
    std::vector<int> flags;
    for (int fd = 0; fd < 3; ++fd) flags.push_back(fcntl(fd, F_GETFL));
    return flags;
  };
  // Both lists are taken before the first row runs and serve as the reference for every row.
  const std::vector<std::string> configured = settings();
  const std::vector<int> flags = descriptors();
  for (const std::vector<Obj>& words : ways) {
    // These rows have no label, so the call itself, written as a Tcl list, names the row in
    // failures.
    const std::string shown = Obj::list(words).str();
    Interp interp(false);
    std::string tclWords = "(ran)";
    try {
      interp.call(words);
    } catch (const TclError& failure) {
      tclWords = failure.tclWords();
    }
    EXPECT_NE(tclWords.find("被拒绝"), std::string::npos) << shown << ": " << tclWords;
    EXPECT_EQ(descriptors(), flags) << shown;
    EXPECT_EQ(settings(), configured) << shown;
  }
  // Writing to them and asking how they are set still work.
  Interp interp(false);
  // An empty text without a newline exercises puts and adds nothing to the test's output.
  interp.call({"puts", "-nonewline", "stdout", ""});
  interp.call({"flush", "stdout"});
  // An option without a value is a question; the same option with a value is refused above.
  EXPECT_EQ(interp.call({"fconfigure", "stdout", "-blocking"}).str(), "1");
  EXPECT_EQ(interp.call({"chan", "configure", "stderr", "-buffering"}).str(), "none");
}

// What the programs and Tk's own scripts need of these commands still works: reading a file, the
// questions `file`, `encoding` and `interp` answer, Tcl's own library scripts, values in memory.
TEST(InterpFileCommands, ReadingAndAskingStillWork) {
  testing::TempFolder folder;
  const fs::path existing = folder / "读取.txt";
  platform::writeFileAtomically(existing, "第一行\n");
  Interp interp(false);
  // The empty entry stands for open without an access word. The others are the read-only forms, as
  // a letter or as flags.
  for (const char* access : {"", "r", "rb", "RDONLY", "RDONLY BINARY"}) {
    std::vector<Obj> open = {"open", existing.string()};
    if (*access) open.emplace_back(access);
    const std::string channel = interp.call(open).str();
    // "rb" and BINARY open the channel for raw bytes. Setting the encoding lets gets return the
    // same text for every access mode.
    interp.call({"fconfigure", channel, "-encoding", "utf-8"});
    EXPECT_EQ(interp.call({"gets", channel}).str(), "第一行") << access;
    // Closing a channel that the script opened itself is allowed; only the standard ones are kept
    // open.
    interp.call({"close", channel});
  }
  EXPECT_TRUE(interp.call({"file", "exists", existing.string()}).toBool());
  // Three characters of three UTF-8 bytes each and the newline: 3 * 3 + 1 = 10.
  EXPECT_EQ(interp.call({"file", "size", existing.string()}).toInt(), 10);
  EXPECT_EQ(interp.call({"file", "tail", existing.string()}).str(), "读取.txt");
  // Without a time, mtime only asks. The same subcommand followed by a time is refused, so the
  // refusal has to look at the words and not just at the command's name.
  EXPECT_GT(interp.call({"file", "mtime", existing.string()}).toInt(), 0);
  EXPECT_NE(interp.call({"file", "attributes", existing.string(), "-permissions"}).str(), "");
  EXPECT_EQ(interp.call({"glob", "-directory", folder.path().string(), "-tails", "*"}).str(), "读取.txt");
  EXPECT_EQ(interp.call({"encoding", "system"}).str(), "utf-8");
  EXPECT_EQ(interp.call({"pwd"}).str(), fs::current_path().string());
  EXPECT_EQ(interp.call({"interp", "exists", "nothing"}).str(), "0");
  EXPECT_EQ(interp.call({"interp", "issafe"}).str(), "0");
  // Compressing a value in memory is allowed, unlike "zlib push", which works on a channel. The
  // compressed bytes go from one call to the next as an Obj, without a detour through a C++
  // string.
  EXPECT_EQ(interp.call({"zlib", "gunzip", interp.call({"zlib", "gzip", "reports"})}).str(), "reports");
  // clock's commands are Tcl's library scripts, sourced on first use
  EXPECT_EQ(interp.call({"clock", "format", "0", "-format", "%Y", "-gmt", "1"}).str(), "1970");
  EXPECT_EQ(interp.call({"package", "require", "msgcat"}).str().substr(0, 1), "1");
  // a procedure, an ensemble and an imported command pass their words on
  interp.call({"proc", "twice", "x", "return [string repeat $x 2]"});
  // This twice lives in ::give and is separate from the global one above. ::take gets it by
  // import, so "ab" has to pass through the import and come back as "abab".
  interp.call({"namespace", "eval", "::give", "namespace export twice; proc twice x {return $x$x}"});
  interp.call({"namespace", "eval", "::take", "namespace import ::give::twice"});
  EXPECT_EQ(interp.call({"::take::twice", "ab"}).str(), "abab");
  // The ensemble maps its subcommand double to the global twice, so "word double 好" gives "好好".
  interp.call({"namespace", "ensemble", "create", "-command", "::word", "-map", "double twice"});
  EXPECT_EQ(interp.call({"word", "double", "好"}).str(), "好好");
}

// What this Tcl holds and the list leaves out whatever the words: a command that a newer Tcl brings
// shows here before it runs anywhere.
TEST(InterpFileCommands, TheListLeavesOutOnlyWhatReachesOutside) {
  Interp interp(false);

  // Compares the complete lists, so a name that is refused in addition fails just like one that is
  // no longer refused.
  EXPECT_EQ(detail::refusedCommands(interp.raw()), testing::kRefusedTclCommands);
}

}  // namespace interp_file_commands_test
}  // namespace veltora::ui
