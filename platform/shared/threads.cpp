// Worker threads: the parts both platforms share (stop token, finish flag, join).
#include <exception>
#include <string>

#include "platform/fatal.h"
#include "platform/shared/threads_impl.h"

namespace platform {

bool StopToken::stop_requested() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->stop;
}

bool StopToken::wait_for(std::chrono::milliseconds duration) const {
    if (!state_) {
        return true;
    }
    std::unique_lock lock(state_->mutex);
    return !state_->wake.wait_for(lock, duration, [this] { return state_->stop; });
}

Worker::Worker(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Worker::~Worker() = default;

std::shared_ptr<Worker> Worker::start(std::function<void(const StopToken&)> routine) {
    auto impl = std::make_shared<Impl>();
    impl->routine = std::move(routine);
    if (!detail::start_worker_thread(impl)) {
        return nullptr;
    }
    // The constructor is private; a local derived type lets make_shared reach it.
    struct Constructible : Worker {
        explicit Constructible(std::shared_ptr<Impl> i) : Worker(std::move(i)) {}
    };
    return std::make_shared<Constructible>(std::move(impl));
}

std::uint32_t Worker::thread_id() const {
    return impl_->thread_id;
}

void Worker::request_stop() {
    {
        std::lock_guard lock(impl_->stop->mutex);
        impl_->stop->stop = true;
    }
    impl_->stop->wake.notify_all();
}

bool Worker::finished() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->finished;
}

bool Worker::join(std::chrono::milliseconds timeout) {
    // A worker waiting for itself would only run out the time.
    if (detail::current_thread_id() == impl_->thread_id) {
        return finished();
    }
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [this] { return impl_->finished; });
}

namespace detail {

void run_worker(const std::shared_ptr<Worker::Impl>& impl) {
    {
        const StopToken token(impl->stop);
        try {
            if (impl->routine) {
                impl->routine(token);
            }
        } catch (const std::exception& e) {
            // An exception must not leave the thread (it would end the process with no word);
            // it is a fault of the program and is reported as one.
            raise_fatal(0, std::string("uncaught exception in a worker thread: ") + e.what());
        } catch (...) {
            raise_fatal(0, "uncaught exception in a worker thread");
        }
        impl->routine = nullptr;
    }
    {
        std::lock_guard lock(impl->mutex);
        impl->finished = true;
    }
    impl->changed.notify_all();
}

}  // namespace detail

}  // namespace platform
