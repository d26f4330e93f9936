#pragma once

#include <memory>
#include <mutex>

namespace KOV
{
// The one object of type T that the instances of this process share: made on first use, held only weakly here,
// so it lives exactly as long as some holder keeps it, and the next use after that makes a new one. Define one
// per type, at namespace scope in the type's own source file; it is constant-initialised (no constructor runs),
// so it is there for every static constructor and destructor defined after it in that file.
template <typename T>
class ProcessWideShared
{
public:
    constexpr ProcessWideShared() noexcept = default;

    // Any thread. The current object, or make()'s (a std::shared_ptr<T>) when none is alive. make() runs under
    // this object's lock: a second caller waits for it and then shares what it made.
    template <typename Make>
    std::shared_ptr<T> get (Make&& make)
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (auto existing = current.lock())
            return existing;

        std::shared_ptr<T> created = make();
        current = created;
        return created;
    }

    // Any thread. The current object, or nullptr when none is alive; never makes one.
    std::shared_ptr<T> find()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return current.lock();
    }

private:
    std::mutex lock;
    std::weak_ptr<T> current;

    ProcessWideShared (const ProcessWideShared&) = delete;
    ProcessWideShared& operator= (const ProcessWideShared&) = delete;
};
} // namespace KOV
