// Test main: every test process gets fresh, empty user folders, so no test reads or writes the
// settings, history or caches of the user who runs it, nor those of another test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string MakeTempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantok-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string home = MakeTempHome();
    if (!home.empty()) {
        for (const char* sub : {"config", "data", "cache", "runtime"})
            std::filesystem::create_directories(home + "/" + sub);
        std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (!home.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    return rc;
}
