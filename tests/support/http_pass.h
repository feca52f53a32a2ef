// The tests' pass for HttpClient::send and download: the programs send only through their doors
// (core/platform/http.h), tests of the clients themselves send through this one.
#pragma once

#include "core/platform/http.h"

namespace veltora::testing {

struct HttpTestPass {
  static platform::HttpClient::Pass pass() { return {}; }
};

}  // namespace veltora::testing
