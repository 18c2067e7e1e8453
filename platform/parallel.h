#pragma once
// Work shared among threads: each result is kept by its index, so what
// comes out never depends on which thread was faster, and the calling thread
// keeps telling the progress.
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace melodex {

// Threads started beside the calling one, each running work(worker), worker
// from 1 up to count: fewer, or none, when the system gives no more, so the
// caller must be able to do the work alone. Every thread of the program
// other than the window's is one of these. They are waited for by join(),
// which rethrows the first exception any of them let out, or at the latest
// when this ends (a failure then is dropped: the caller is failing already).
// Whatever tells them to stop must be told before they are waited for.
class HelperThreads {
  public:
    HelperThreads(unsigned count, const std::function<void(unsigned worker)>& work);
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // How many were started.
    unsigned count() const { return unsigned(threads_.size()); }
    void join();

  private:
    std::vector<std::thread> threads_;
    std::mutex failureLock_;
    std::exception_ptr failure_;
};

// How many threads work is shared among: the machine's cores, up to four
// (more would only contend for the disc and the memory), at least one.
unsigned sharingThreads();

// Runs work(worker, i) once for each i in [0, n) on `threads` threads, the
// calling thread among them; worker (0 for the calling thread, up to
// threads - 1) lets each thread keep state of its own. After each item of its
// own the calling thread calls tick(done), done counting the items finished
// on every thread; once tick returns false no further item is started, and
// false is returned when every thread has stopped; the last tick is given
// n. The first exception that work throws stops the others too and is
// rethrown here.
bool runShared(std::size_t n, unsigned threads,
               const std::function<void(unsigned worker, std::size_t i)>& work,
               const std::function<bool(std::size_t done)>& tick);

} // namespace melodex
