/*
 * Checks how tok.xml, the XML list of models, keys and prompts, is created, read and rewritten,
 * and how ModelManagerModel edits it. Most tests write exact bytes into a temporary folder, call
 * one of the free functions or the manager, and compare the file byte for byte or by substring. A
 * models.cfg in the same folder supplies the endpoints of any default list, and a damaged one
 * blocks the list functions. Reading a missing list may create it, so the order of calls within a
 * test matters. The later tests cover writers running at the same time and saves that fail.
 */
#include "workbench/assist/models/tok_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_folder.h"
#include "workbench/assist/models/model_manager.h"

namespace veltora::assist {
namespace tok_file_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltora::testing::TempFolder;
namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as given. The stream is a temporary, so the file is flushed
// and closed by the end of the statement, before any reader opens it.
void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}
std::string read(const fs::path& file) { return platform::readFile(file); }

TEST(TokFile, DefaultDocumentsAreByteExact) {
  // The defaults differ in more than endpoints: Manager and Batch use a `data` root with the model
  // id before the key, while Scoring uses a `models` root, puts the key first and lists a single
  // entry. The placeholder keys differ as well, which lets later tests tell who wrote a file.
  EXPECT_EQ(defaultTokText(TokDefault::Manager),
            "<?xml version='1.0' encoding='utf-8'?>\n"
            "<data><model name=\"DeepSeek\"><url>https://api.deepseek.com/chat/completions</url>"
            "<model>deepseek-chat</model><api_key>fill_in_tok_later</api_key></model>"
            "<model name=\"Kimi\"><url>https://api.moonshot.cn/v1/chat/completions</url>"
            "<model>moonshot-v1-8k</model><api_key>fill_in_tok_later</api_key></model></data>");
  EXPECT_EQ(defaultTokText(TokDefault::Batch),
            "<?xml version='1.0' encoding='utf-8'?>\n"
            "<data><model name=\"DeepSeek\"><url>https://qianfan.baidubce.com/v2/chat/completions</url>"
            "<model>deepseek-v3</model><api_key>nokey</api_key></model>"
            "<model name=\"Kimi\"><url>https://api.moonshot.cn/v1/chat/completions</url>"
            "<model>moonshot-v1-8k</model><api_key>nokey</api_key></model></data>");
  EXPECT_EQ(defaultTokText(TokDefault::Scoring),
            "<?xml version='1.0' encoding='utf-8'?>\n"
            "<models><model name=\"DeepSeek\"><url>https://api.deepseek.com/chat/completions</url>"
            "<api_key>fill_in_tok_later</api_key><model>deepseek-chat</model></model></models>");
  ModelEndpoints local;
  local.kimi = "http://127.0.0.1:9/v1/chat/completions";
  EXPECT_THAT(defaultTokText(TokDefault::Manager, local),
              HasSubstr("<url>http://127.0.0.1:9/v1/chat/completions</url>"));
}

TEST(TokFile, EndpointsComeFromASettingsFileWhenGiven) {
  TempFolder temp;
  // A missing settings file is no error; it yields the built-in endpoints.
  EXPECT_EQ(loadModelEndpoints(temp / "none.cfg").deepseek, ModelEndpoints{}.deepseek);
  write(temp / "models.cfg", "kimi_url=http://127.0.0.1:1/k\n");
  const ModelEndpoints endpoints = loadModelEndpoints(temp / "models.cfg");
  EXPECT_EQ(endpoints.kimi, "http://127.0.0.1:1/k");
  // Only `kimi_url` was set, so the other endpoints keep their built-in values.
  EXPECT_EQ(endpoints.cloudDeepseek, ModelEndpoints{}.cloudDeepseek);
}

// Whichever tool writes the default list first (a batch tool, the normaliser, holvane's scoring
// window, the manager's reset), the models.cfg beside tok.xml gives its endpoints; without one the
// built-in ones.
TEST(TokFile, ADefaultListTakesTheEndpointsOfTheSettingsBesideIt) {
  TempFolder temp;
  write(temp / "models.cfg",
        "deepseek_url=http://127.0.0.1:7/d\nkimi_url=http://127.0.0.1:7/k\ncloud_deepseek_url=http://127.0.0.1:7/c\n");
  const auto urls = [](const fs::path& file) {
    std::vector<std::string> out;
    for (const ModelEntry& entry : modelEntries(readTokAsIs(file))) out.push_back(entry.url.value_or(""));
    return out;
  };
  struct Case {
    TokDefault kind;
    std::vector<std::string> urls;
  };
  // Manager and Scoring take the DeepSeek address from `deepseek_url`, Batch from
  // `cloud_deepseek_url`; Scoring has no second entry, so `kimi_url` does not show up there.
  for (const Case& one : {Case{TokDefault::Manager, {"http://127.0.0.1:7/d", "http://127.0.0.1:7/k"}},
                          Case{TokDefault::Batch, {"http://127.0.0.1:7/c", "http://127.0.0.1:7/k"}},
                          Case{TokDefault::Scoring, {"http://127.0.0.1:7/d"}}}) {
    // One file per kind, because a list that already exists would be read and not replaced by the
    // next kind's default.
    const fs::path file = temp / ("tok-" + std::to_string(static_cast<int>(one.kind)) + ".xml");
    readTok(file, one.kind);
    EXPECT_EQ(urls(file), one.urls) << static_cast<int>(one.kind);
    // An existing but empty list: `writeDefaultTok` overwrites it, unlike `readTok`, which writes
    // only when the file is missing.
    write(file, "<data/>");
    writeDefaultTok(file, one.kind);
    EXPECT_EQ(urls(file), one.urls) << static_cast<int>(one.kind);
  }
  TempFolder bare;
  // The comma operator runs `readTok` first, which creates the file, and then passes on only the
  // path for `urls` to read.
  EXPECT_EQ(urls((readTok(bare / "tok.xml", TokDefault::Scoring), bare / "tok.xml")),
            std::vector<std::string>{ModelEndpoints{}.deepseek});
}

// A models.cfg that cannot be read (not UTF-8, a line without "=", a folder in its place, a NUL) stops the
// model lists beside it: no default is written from it (not even the built-in endpoints), no list is
// read, so no tool finds a model to send to, and the file stays as it is. Mended, all goes on.
TEST(TokFile, AnUnreadableSettingsFileStopsEveryListBesideIt) {
  TempFolder temp;
  const fs::path tok = temp / "tok.xml";
  const fs::path settings = temp / "models.cfg";
  const std::string notUtf8 = "kimi_url=http://\xC4\xE3\xBA\xC3/k\n";
  // Each damage assumes an empty place, since one of them is a folder. The one with the NUL passes
  // its length explicitly, because a string built from the bare literal would end at the NUL.
  const std::vector<std::function<void()>> damages = {
      [&] { write(settings, notUtf8); },
      [&] { write(settings, "kimi_url\n"); },
      [&] { fs::create_directory(settings); },
      // A NUL would cut the endpoint where the list is written ("a\0b" → <url>a</url>).
      [&] { write(settings, std::string("deepseek_url=http://127.0.0.1:7/a\0b\n", 35)); },
  };
  // Readers and writers alike, each with the least arguments that would succeed beside sound
  // settings. The name is there for the failure message.
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"readTok", [&] { readTok(tok, TokDefault::Batch); }},
      {"readTokAsIs", [&] { readTokAsIs(tok); }},
      {"modelNames", [&] { modelNames(tok, TokDefault::Manager); }},
      {"writeDefaultTok", [&] { writeDefaultTok(tok, TokDefault::Scoring); }},
      {"updateTok", [&] { updateTok(tok, TokDefault::Batch, [](platform::XmlElement) {}); }},
      {"savePrompt", [&] { savePrompt(tok, "提示", true); }},
  };
  for (std::size_t d = 0; d < damages.size(); ++d) {
    // `remove_all` rather than `remove`, so that the folder variant goes too.
    fs::remove_all(settings);
    damages[d]();
    // Both starting points matter: without a list a use might write a default, and with one it
    // might simply read on and ignore the settings.
    for (const bool listThere : {false, true}) {
      fs::remove(tok);
      if (listThere) write(tok, defaultTokText(TokDefault::Batch));
      for (const auto& [name, use] : uses) {
        try {
          use();
          // Reached only if the use did not throw. An exception of another type is not caught here
          // and fails the test by itself.
          ADD_FAILURE() << name << " went on with damage " << d;
        } catch (const TokError& error) {
          // `malformed` speaks of the list's own XML, which is not at fault here; the message
          // names the settings file instead.
          EXPECT_FALSE(error.malformed);
          EXPECT_THAT(error.what(), ::testing::StartsWith("模型服务设置无法读取，修好之前不发出模型请求：读取"));
          EXPECT_THAT(error.what(), HasSubstr(" " + settings.string() + " 失败："));
        }
        // The list is neither created nor removed by a refused use.
        EXPECT_EQ(fs::exists(tok), listThere) << name;
      }
      // `loadKey` does not throw but gives an empty key. On the pass where the list exists it
      // holds "nokey", so an empty result shows that the list was not used.
      EXPECT_EQ(loadKey(tok, "DeepSeek", TokDefault::Batch), "");
    }
    if (d == 0) {
      EXPECT_EQ(read(settings), notUtf8);
    }
  }
  // The last damage is still in place here, and `modelSettingsFor` reports it directly. It is
  // given the path of the list and finds the settings next to it.
  EXPECT_THROW(modelSettingsFor(tok), TokError);
  fs::remove_all(settings);
  write(settings, "kimi_url=http://127.0.0.1:7/k\n");
  EXPECT_EQ(modelSettingsFor(tok).kimi, "http://127.0.0.1:7/k");
  // The list left over from the last pass is readable again as soon as the settings are mended;
  // nothing else has to be reset.
  EXPECT_THAT(modelNames(tok, TokDefault::Batch), ElementsAre("DeepSeek", "Kimi"));
}

TEST(TokFile, TheFirstReaderWritesItsDefaultOwnerOnly) {
  TempFolder temp;
  const fs::path file = temp / "tok.xml";
  // Asking for the names is enough to create the missing list.
  EXPECT_THAT(modelNames(file, TokDefault::Batch), ElementsAre("DeepSeek", "Kimi"));
  EXPECT_EQ(read(file), defaultTokText(TokDefault::Batch));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The list holds keys, so only the owner may read or write it.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // An existing file is never replaced by another default.
  EXPECT_EQ(loadKey(file, "DeepSeek", TokDefault::Manager), "nokey");
  // The Manager default would have brought "fill_in_tok_later"; the key "nokey" and these
  // unchanged bytes show that the Batch list stayed.
  EXPECT_EQ(read(file), defaultTokText(TokDefault::Batch));
}

TEST(TokFile, EntriesAreTheRootsDirectModelChildren) {
  TempFolder temp;
  const fs::path file = temp / "tok.xml";
  write(file,
        "<?xml version='1.0' encoding='utf-8'?>\n<models>\n  <model name=\"Kimi\">\n"
        "    <url> http://x/ </url><api_key>k1</api_key><model>m</model>\n  </model>\n"
        "  <model name=\"kimi\"><url>u</url><model>m2</model><api_key/></model>\n"
        "  <extra><model name=\"inner\"/></extra>\n  <model><url>v</url></model>\n</models>");
  // Names are told apart by case, an entry without a name counts as "", and the `model` nested in
  // `extra` is left out.
  EXPECT_THAT(modelNames(file, TokDefault::Batch), ElementsAre("Kimi", "kimi", ""));
  const platform::XmlDocument document = readTok(file, TokDefault::Batch);
  const auto entry = findModel(document, "Kimi");
  ASSERT_TRUE(entry);
  // `findModel` hands the text over untrimmed; a caller that needs a clean URL has to strip it.
  EXPECT_EQ(*entry->url, " http://x/ ");
  EXPECT_EQ(*entry->model, "m");
  EXPECT_FALSE(findModel(document, "KIMI"));
  EXPECT_FALSE(findModel(document, "inner"));
  EXPECT_EQ(loadKey(file, "Kimi", TokDefault::Batch), "k1");
  // An empty `api_key` element and an unknown name both give "", so a caller cannot tell them
  // apart by the result.
  EXPECT_EQ(loadKey(file, "kimi", TokDefault::Batch), "");
  EXPECT_EQ(loadKey(file, "nobody", TokDefault::Batch), "");
}

// The list of a tool that needs every entry named and one entry at least, and never writes the
// file: each list it cannot take is refused with its cause, and nothing is written.
TEST(TokFile, NamedModelsRefuseAListWithoutThem) {
  TempFolder temp;
  const fs::path file = temp / "tok.xml";
  const std::string head = "<?xml version='1.0' encoding='utf-8'?>\n<models>";
  // Pairs of file content and the start of the expected message. Empty content stands for a file
  // that is not there at all.
  const std::pair<std::string, std::string> refused[] = {
      {"", "找不到文件 "},
      {head + "<prompt>p</prompt><extra><model name=\"inner\"/></extra></models>", "tok.xml中没有找到任何模型配置"},
      {head + "<model name=\"A\"/><model><url>u</url></model></models>", "model 元素缺少 name 属性"},
      {head + "<model name=\"A\">", "读取 XML 文档 "},
  };
  for (const auto& [bytes, cause] : refused) {
    SCOPED_TRACE(bytes);
    // The previous case may have left its file behind, which would spoil a case that needs none.
    fs::remove(file);
    if (!bytes.empty()) write(file, bytes);
    EXPECT_THAT([&] { namedModels(file); }, ::testing::ThrowsMessage<Error>(::testing::StartsWith(cause)));
    EXPECT_EQ(fs::exists(file), !bytes.empty());
  }
  // Only a missing `name` attribute is refused. An empty name and a repeated one are both accepted
  // and listed as they stand.
  write(file, head + "<model name=\"A\"/><model name=\"\"/><model name=\"A\"/></models>");
  EXPECT_THAT(namedModels(file), ElementsAre("A", "", "A"));
}

TEST(TokFile, FilesThatDoNotParseAreLeftAsTheyAre) {
  TempFolder temp;
  // A character reference to a character XML does not allow makes the file malformed: read, the
  // key would end at the NUL and the next save would write it so.
  for (const std::string& bytes :
       {std::string(), std::string("<?xml version='1.0'?>\n<data><model name=\"a\">"),
        std::string("<?xml version='1.0'?>\n<data><model name=\"a\"><api_key>sk-abc&#0;def</api_key></model></data>")}) {
    const fs::path file = temp / "tok.xml";
    write(file, bytes);
    EXPECT_THROW(modelNames(file, TokDefault::Batch), Error);
    // Here too a list that cannot be read gives an empty key, while the other functions throw.
    EXPECT_EQ(loadKey(file, "a", TokDefault::Batch), "");
    EXPECT_THROW(savePrompt(file, "p", true), Error);
    EXPECT_THROW(loadPromptMemory(file), Error);
    try {
      ModelManagerModel manager(file);
      ADD_FAILURE() << "opened";
    } catch (const ModelManagerModel::OpenError& error) {
      // Here the flag is true, as the list itself does not parse; this is what separates the case
      // from unreadable settings.
      EXPECT_TRUE(error.malformed);
    }
    EXPECT_EQ(read(file), bytes);
  }
  // A list beyond kListFileLimit (another file in its place) is refused unread, and left as it is.
  const fs::path file = temp / "tok.xml";
  // The blanks alone reach the limit and the two tags add 13 bytes, so the file is over it. The
  // XML is well formed, which leaves the size as the only ground for refusal.
  const std::string huge = "<data>" + std::string(platform::kListFileLimit, ' ') + "</data>";
  write(file, huge);
  try {
    modelNames(file, TokDefault::Batch);
    ADD_FAILURE() << "read";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr("文件超过 16,777,216 字节，设置文件不会这么大"));
  }
  EXPECT_EQ(read(file), huge);
}

TEST(TokFile, PromptMemoryKeepsTenDistinctItemsDroppingTheOldest) {
  TempFolder temp;
  const fs::path file = temp / "tok.xml";
  EXPECT_FALSE(loadPromptMemory(file).prompt);  // writes the default
  // A prompt of nothing but white space is trimmed to empty: it is stored as an empty element and
  // does not join the history.
  EXPECT_THAT(savePrompt(file, "  \n", true), ElementsAre());
  EXPECT_THAT(read(file), HasSubstr("</model><prompt /><history /></data>"));
  // Eleven saves against a limit of ten push out the first. The trailing ideographic space is
  // trimmed as well, while the line break inside the prompt stays.
  for (int i = 1; i <= 11; ++i) savePrompt(file, "第" + std::to_string(i) + "个\n提示　", true);
  // A repeat leaves the history alone: item 5 is not moved to the end, so the oldest is still item
  // 2 and the newest item 11. It does become the current prompt.
  const std::vector<std::string> stored = savePrompt(file, "第5个\n提示", true);  // a repeat
  ASSERT_EQ(stored.size(), 10u);
  EXPECT_EQ(stored.front(), "第2个\n提示");
  EXPECT_EQ(stored.back(), "第11个\n提示");
  const PromptMemory memory = loadPromptMemory(file);
  EXPECT_EQ(memory.prompt, "第5个\n提示");
  EXPECT_EQ(memory.history, stored);
  // Each item is followed by a line break in the file, which is layout and not part of the stored
  // prompt.
  EXPECT_THAT(read(file), HasSubstr("<history><item>第2个\n提示</item>\n<item>第3个\n提示</item>\n"));
  EXPECT_THAT(read(file), HasSubstr("<item>第11个\n提示</item>\n</history></data>"));
  // Stored without joining the history (the whole-table window's typing).
  EXPECT_EQ(savePrompt(file, "typed", false), stored);
  // The current prompt changes although the returned history is the same as before.
  EXPECT_EQ(loadPromptMemory(file).prompt, "typed");
}

TEST(TokFile, ASaveKeepsEverythingElseAsItWasRead) {
  TempFolder temp;
  const fs::path file = temp / "tok.xml";
  // Holds what a rewrite could easily lose: a comment, indentation, an escaped "&", an extra
  // attribute and elements these functions do not use.
  const std::string before =
      "<?xml version='1.0' encoding='utf-8'?>\n<models>\n  <!-- mine -->\n"
      "  <model name=\"A &amp; B\" extra=\"1\"><url>u</url><model>m</model><api_key>k</api_key><note>n</note></model>\n"
      "  <other a=\"x\">t</other>\n</models>";
  write(file, before);
  savePrompt(file, "p", true);
  // The new elements go in just before the closing root tag, after the last line break, and
  // nothing ahead of them moves.
  EXPECT_EQ(read(file),
            "<?xml version='1.0' encoding='utf-8'?>\n<models>\n  <!-- mine -->\n"
            "  <model name=\"A &amp; B\" extra=\"1\"><url>u</url><model>m</model><api_key>k</api_key><note>n</note></model>\n"
            "  <other a=\"x\">t</other>\n<prompt>p</prompt><history><item>p</item>\n</history></models>");
}

TEST(TokFile, WritersAtTheSameTimeLoseNothing) {
  TempFolder temp;
  const fs::path file = temp / "tok.xml";
  writeDefaultTok(file, TokDefault::Manager);
  // Both managers open the list before any thread writes, so each soon holds an outdated copy. A
  // save that wrote that copy back whole would drop the entries of the other.
  ModelManagerModel first(file), second(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Threads 0 and 1 save prompts; thread 2 adds through `second` and thread 3 through
        // `first`.
        ModelManagerModel& manager = t % 2 ? first : second;
        if (t < 2) {
          savePrompt(file, "p" + std::to_string(t) + std::to_string(i), true);
        } else {
          // Being static, this is a single mutex for both adding threads, so adds take turns with
          // each other while prompt saves may still fall between or alongside them.
          static std::mutex guard;  // one manager object is one window: its handlers run one at a time
          std::lock_guard lock(guard);
          manager.add({"m" + std::to_string(t) + std::to_string(i), "u", "id", "key"});
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> names = modelNames(file, TokDefault::Manager);
  // Two default entries plus two threads with five adds each.
  EXPECT_EQ(names.size(), 12u);
  // Two threads with five distinct prompts each make ten, exactly the history limit, so a lost one
  // would show and none is dropped for age.
  EXPECT_EQ(loadPromptMemory(file).history.size(), 10u);
}

TEST(ModelManager, AddModifyDeleteValidateAndSave) {
  TempFolder temp;
  const fs::path file = temp / "tok.xml";
  writeDefaultTok(file, TokDefault::Manager);
  // Puts a prompt and a history into the file first, to show further down that the manager's saves
  // carry them along.
  savePrompt(file, "kept prompt", true);
  ModelManagerModel manager(file);
  ASSERT_EQ(manager.rows().size(), 2u);
  EXPECT_EQ(manager.rows()[0].keyMask, "********");

  // A field of blanks counts as empty, because fields are trimmed before they are checked.
  EXPECT_EQ(manager.add({"x", " ", "m", "k"}).text, "所有带*字段必须填写！");
  EXPECT_EQ(manager.add({" Kimi ", "u", "m", "k"}).text, "模型名称 'Kimi' 已存在！");
  // "kimi" is accepted beside "Kimi" since names are compared by case; the ideographic space in
  // front is trimmed like an ordinary one.
  const ManagerOutcome added = manager.add({"　kimi ", " http://h/v1 ", "m1", "secret-key-123"});
  EXPECT_EQ(added.kind, ManagerOutcome::Kind::Success);
  EXPECT_EQ(added.text, "模型 'kimi' 添加成功！");
  EXPECT_EQ(manager.rows().back().url, "http://h/v1");
  EXPECT_EQ(manager.storedKey(2), "secret-key-123");
  // A new entry is appended at the end of the root, here after the history, not next to the other
  // models.
  EXPECT_THAT(read(file), HasSubstr("</history><model name=\"kimi\"><url>http://h/v1</url><model>m1</model>"
                                    "<api_key>secret-key-123</api_key></model></data>"));

  EXPECT_EQ(manager.modify(std::nullopt, {"a", "b", "c", "d"}).text, "请先选择要修改的模型！");
  // Row 0 may not take the name of row 1, whereas row 1 may keep its own name in the next call:
  // the duplicate check leaves out the row being changed.
  EXPECT_EQ(manager.modify(0, {"Kimi", "b", "c", "d"}).text, "模型名称 'Kimi' 已存在！");
  EXPECT_EQ(manager.modify(1, {"Kimi", "u2", "m2", "k2"}).text, "模型 'Kimi' 修改成功！");
  EXPECT_EQ(manager.storedKey(1), "k2");
  EXPECT_EQ(manager.rows()[1].model, "m2");

  EXPECT_EQ(manager.checkDelete(std::nullopt).text, "请先选择要删除的模型！");
  // `checkDelete` only supplies the question and removes nothing; the deletion is a separate call
  // to `remove`, made after the user agrees.
  EXPECT_EQ(manager.checkDelete(0).text, "确定要删除模型 'DeepSeek' 吗？");
  EXPECT_EQ(manager.remove(0).text, "模型 'DeepSeek' 已删除！");
  EXPECT_THAT(modelNames(file, TokDefault::Manager), ElementsAre("Kimi", "kimi"));
  EXPECT_EQ(loadPromptMemory(file).prompt, "kept prompt");
}

TEST(ModelManager, AFailedSaveLeavesListAndFileAsTheyWere) {
  TempFolder temp;
  const fs::path file = temp / "tok.xml";
  writeDefaultTok(file, TokDefault::Manager);
  ModelManagerModel manager(file);
  const std::string before = read(file);
  std::vector<ManagerOutcome> outcomes;
  {
    // Renames fail with "no space left" while this object lives. The inner block ends the fault
    // before the checks below.
    const veltora::testing::FailingRenames diskFull(ENOSPC);
    // A braced list is evaluated from left to right, so the three failures follow one another on
    // the same manager, and each has to leave it usable for the next.
    outcomes = {manager.add({"n", "u", "m", "k"}), manager.modify(0, {"n", "u", "m", "k"}), manager.remove(1)};
  }
  for (const ManagerOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.kind, ManagerOutcome::Kind::Error);
    EXPECT_THAT(outcome.text, HasSubstr(platform::systemCause(ENOSPC)));
  }
  // The rows are checked apart from the file: a change that could not be saved must not stay
  // visible in the list either.
  EXPECT_EQ(manager.rows().size(), 2u);
  EXPECT_EQ(manager.rows()[0].name, "DeepSeek");
  EXPECT_EQ(read(file), before);
}

}  // namespace tok_file_test
}  // namespace veltora::assist
