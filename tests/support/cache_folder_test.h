#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "cache/response_cache.h"
#include "support/temp_dir.h"

namespace zanbo::test {

// A test with a response cache folder of its own, gone with the test, and the cache's file in it.
class CacheFolderTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return directory_.path() / "zanbo"; }
    std::filesystem::path file() const { return folder() / ResponseCache::kFileName; }

private:
    TempDir directory_;
};

}  // namespace zanbo::test
