// tok.xml, the model list and prompt memory: the input is the file's bytes. It is read as every
// model-assisted tool reads it, then changed and written back as the prompt saves and the model
// manager do. A file that reads must still read after each save, with its model entries as they
// were, the saved prompt in place, and a second save of the same prompt changing nothing; a file
// that does not read must be left as it is.
#include <algorithm>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "core/platform/files.h"
#include "fuzz/fuzz_support.h"
#include "workbench/assist/models/tok_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  using assist::TokDefault;
  const auto file = writeInput("tok.xml", bytes(data, size));
  std::vector<std::string> names;
  try {
    names = assist::modelNames(file, TokDefault::Batch);
  } catch (const Error&) {
    (void)assist::loadKey(file, "DeepSeek", TokDefault::Batch);
    try {
      assist::savePrompt(file, "提示", true);
    } catch (const Error&) {
    }
    check(platform::readFile(file) == bytes(data, size), "a file that does not read was changed");
    return 0;
  }
  (void)assist::loadKey(file, "DeepSeek", TokDefault::Batch);
  (void)assist::loadPromptMemory(file);

  const std::vector<std::string> history = assist::savePrompt(file, " 新的<提示> & \"引号\" ", true);
  check(assist::modelNames(file, TokDefault::Batch) == names, "a prompt save changed the model entries");
  const assist::PromptMemory memory = assist::loadPromptMemory(file);
  check(memory.prompt == std::string("新的<提示> & \"引号\""), "the saved prompt does not read back");
  check(memory.history == history, "the saved history does not read back");
  const std::string once = platform::readFile(file);
  assist::savePrompt(file, "新的<提示> & \"引号\"", true);
  check(platform::readFile(file) == once, "saving the same prompt again changed the file");

  assist::updateTok(file, TokDefault::Batch, [](platform::XmlElement root) {
    platform::XmlElement entry = root.appendChild("model");
    entry.setAttribute("name", "新模型\n");
    entry.appendChild("api_key").setText("k\t1");
  });
  std::vector<std::string> more = names;
  more.push_back("新模型\n");
  check(assist::modelNames(file, TokDefault::Batch) == more, "an added model entry does not read back");
  if (std::find(names.begin(), names.end(), "新模型\n") == names.end()) {
    check(assist::loadKey(file, "新模型\n", TokDefault::Batch) == "k\t1", "an added key does not read back");
  }
  return 0;
}
