#pragma once
// A log of the calls of one kind that tests read back: WinCall for every
// stand-in of this folder, ShellCall for the shell tray's own fuller record.
// Private to this folder; the callers keep a log only while call recording
// (SetCallRecording in Messages.h) is on.

#include <mutex>
#include <utility>
#include <vector>

namespace win {

template <typename Call>
class CallLog {
public:
    void Add(Call call) {
        std::lock_guard lock(FMutex);
        FCalls.push_back(std::move(call));
    }
    std::vector<Call> All() const {
        std::lock_guard lock(FMutex);
        return FCalls;
    }
    template <typename Keep>
    std::vector<Call> Where(Keep keep) const {
        std::lock_guard lock(FMutex);
        std::vector<Call> some;
        for (const Call& call : FCalls)
            if (keep(call)) some.push_back(call);
        return some;
    }
    void Clear() {
        std::lock_guard lock(FMutex);
        FCalls.clear();
    }

private:
    mutable std::mutex FMutex;
    std::vector<Call> FCalls;
};

} // namespace win
