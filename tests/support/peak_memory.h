#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace zanbo::test {

// Resident memory's peak since start(), from the kernel's high-water mark; start() is false
// where the kernel cannot reset it.
class PeakMemory {
public:
    bool start() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        if (!clear) return false;
        base_ = residentKiB("VmHWM:");
        return base_ > 0;
    }
    std::size_t growthBytes() const { return (residentKiB("VmHWM:") - base_) * 1024; }

private:
    static std::size_t residentKiB(const std::string& field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
        }
        return 0;
    }
    std::size_t base_ = 0;
};

}  // namespace zanbo::test
