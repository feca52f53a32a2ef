// Window tests that CTest runs side by side each get an X display of their own: scripts/test starts
// one private display per parallel job and lists them to CTest as the resource "displays", and CTest
// hands each window test one of them in CTEST_RESOURCE_GROUP_0_DISPLAYS ("id:NUMBER,slots:1"). This
// sets it as DISPLAY before the test program's main() runs, so the programs a test starts inherit it
// too. A window test started by hand keeps the DISPLAY it was given.
#include <cstdlib>
#include <string>

namespace {

bool takeDisplayFromCTest() {
  const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
  if (given == nullptr) return false;
  const std::string resource(given);
  const std::size_t id = resource.find("id:");
  if (id == std::string::npos) return false;
  const std::size_t end = resource.find(',', id);
  const std::string number = resource.substr(id + 3, end == std::string::npos ? std::string::npos : end - id - 3);
  return !number.empty() && setenv("DISPLAY", (":" + number).c_str(), 1) == 0;
}

[[maybe_unused]] const bool displayTaken = takeDisplayFromCTest();

}  // namespace
