#ifndef VX_SINGLETON_H
#define VX_SINGLETON_H

#include <atomic>
#include <mutex>

// Process-wide manager objects. instance() creates the object on first use under a static mutex
// (testing again under the mutex); the nested CGarbo deletes it at process exit and clears the
// instance pointer. A manager derives from CVXSingleton<itself> and befriends it, so that only
// instance() constructs it.
template <typename T>
class CVXSingleton {
public:
    static T* instance()
    {
        (void)&s_garbo;  // instantiates the garbo with the first instance() of each manager
        T* object = s_instance.load(std::memory_order_acquire);
        if (object == nullptr) {
            std::lock_guard<std::mutex> lock(s_mutex);
            object = s_instance.load(std::memory_order_relaxed);
            if (object == nullptr) {
                object = new T();
                s_instance.store(object, std::memory_order_release);
            }
        }
        return object;
    }

    CVXSingleton(const CVXSingleton&) = delete;
    CVXSingleton& operator=(const CVXSingleton&) = delete;

protected:
    CVXSingleton() = default;
    ~CVXSingleton() = default;

private:
    class CGarbo {
    public:
        ~CGarbo() { delete s_instance.exchange(nullptr); }
    };

    static inline std::atomic<T*> s_instance{nullptr};
    static inline std::mutex s_mutex;
    static inline CGarbo s_garbo;
};

#endif
