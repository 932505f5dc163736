#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/manifest.hpp"

namespace ostrel {
const platform::Manifest& app_manifest();
}

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The compiled-in files must be the boot page exactly as the generator wrote
// it out, origin filled in, whatever bytes the images hold.
TEST(AppManifest, PackagedFilesAreTheServedBootPageByteForByte) {
  const platform::Manifest& manifest = ostrel::app_manifest();
  ASSERT_EQ(manifest.assets.size(), 5u);
  for (const platform::Asset& asset : manifest.assets) {
    const std::string served =
        read_file(std::filesystem::path(OSTREL_BOOTSTRAP_OUT) / std::string(asset.path.substr(1)));
    ASSERT_FALSE(served.empty()) << asset.path;
    EXPECT_EQ(std::string(asset.bytes.begin(), asset.bytes.end()), served) << asset.path;
  }
  EXPECT_EQ(manifest.default_window_icon_rgba.size(), 32u * 32u * 4u);
}
