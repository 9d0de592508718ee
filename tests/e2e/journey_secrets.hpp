// What a collaboration journey checks about its secrets: no access token it watched and no
// sign-in callback (whose query carries the authorization code) reached the test program's
// standard error while the journey ran, nor any file below the program's home (its XDG
// folders). The standard error is captured into a temporary file from the watch's start and
// copied back to the real one when it ends, so the test's log keeps it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/temp_folder.hpp"

namespace morvel::testing {

// Every regular file below `folder` that holds `needle`.
inline std::vector<std::filesystem::path> files_holding_text(const std::filesystem::path& folder,
                                                             const std::string& needle) {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        if (!entry.is_regular_file(ignored))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        if (bytes.find(needle) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

class SecretWatch {
  public:
    SecretWatch() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int file = ::open((folder_ / "stderr").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (saved_ >= 0 && file >= 0)
            ::dup2(file, STDERR_FILENO);
        if (file >= 0)
            ::close(file);
    }
    ~SecretWatch() { restore(); }
    SecretWatch(const SecretWatch&) = delete;
    SecretWatch& operator=(const SecretWatch&) = delete;

    // A secret that must not leave the program's memory (an access token).
    void watch(std::string secret) { secrets_.push_back(std::move(secret)); }

    // Ends the capture; nothing watched is in what the journey wrote to standard error or in
    // a file below `home`.
    void expect_none_in(const std::filesystem::path& home) {
        const std::string written = restore();
        std::vector<std::string> needles = secrets_;
        // The sign-in's callback query: "?code=…&state=…".
        needles.insert(needles.end(), {"?code=", "&code=", "access_token", "Bearer "});
        for (const std::string& needle : needles) {
            EXPECT_EQ(written.find(needle), std::string::npos)
                << "the standard error holds a secret (" << needle.size() << " characters)";
        }
        for (const std::string& secret : secrets_) {
            const auto files = files_holding_text(home, secret);
            EXPECT_TRUE(files.empty()) << files.front() << " holds an access token";
        }
        EXPECT_FALSE(secrets_.empty()) << "no token was watched";
    }

  private:
    // Puts the real standard error back and gives what was written meanwhile (also copied
    // to the real one).
    std::string restore() {
        if (saved_ < 0)
            return captured_;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        std::ifstream in(folder_ / "stderr", std::ios::binary);
        captured_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::fwrite(captured_.data(), 1, captured_.size(), stderr);
        return captured_;
    }

    TempFolder folder_;
    int saved_ = -1;
    std::vector<std::string> secrets_;
    std::string captured_;
};

}  // namespace morvel::testing
