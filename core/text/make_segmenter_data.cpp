// Build step: converts the segmenter's source tables from an installed package folder into the
// data file the programs load.
//
//   veltora_make_segmenter_data <package folder> <data folder>
#include <cstdio>
#include <exception>

#include "core/platform/failure_text.h"
#include "core/text/segmenter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <package folder> <data folder>\n", argv[0]);
    return 2;
  }
  try {
    const auto segmenter =
        veltora::text::Segmenter::fromSources(veltora::text::SegmenterSources::inPackage(argv[1]));
    segmenter.save(argv[2]);
    std::printf("segmenter data: %zu words written to %s\n", segmenter.wordCount(), argv[2]);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", veltora::platform::describeFailure(error).c_str());
    return 1;
  }
}
