// A progress bar on standard error, drawn only when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zorvtool {

class Progress {
public:
    Progress(std::string label, uint64_t totalBytes);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();
    void advance(uint64_t bytes);
    // Draws the final state and clears the line, before the command reports.
    void finish();

private:
    void draw(bool force);

    std::string label_;
    uint64_t total_;
    uint64_t done_ = 0;
    bool active_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace zorvtool
