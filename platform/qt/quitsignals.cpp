#include "platform/qt/quitsignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace melodex {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};
// How often a waiting request looks again whether the command has ended.
constexpr int kRetryMs = 20;

int wakeFd = -1;                 // the pipe's write end
std::atomic<int> signalsSeen{0}; // signals since the handlers went in, or 1 once closing
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction previous[std::size(kQuitSignals)];

extern "C" void onQuitSignal(int sig) {
    if (signalsSeen.fetch_add(1) > 0) {
        // Already closing: the signal's own action, as soon as this returns
        // and the signal is unblocked.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        ::raise(sig);
        return;
    }
    const int saved = errno;
    const char byte = 1;
    (void)!::write(wakeFd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<bool()> wait, QObject* parent)
    : QObject(parent), wait_(std::move(wait)) {
    int fds[2];
    // Without the pipe the signals keep their default action.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    wakeFd = fds[1];
    signalsSeen = 0;
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &QuitSignals::tryRequest);

    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kQuitSignals)
        sigaddset(&sa.sa_mask, sig); // one handler at a time
    sa.sa_flags = SA_RESTART;        // reads and writes under way go on
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
        ::sigaction(kQuitSignals[i], &sa, &previous[i]);
}

QuitSignals::~QuitSignals() {
    if (readFd_ < 0) return;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
        ::sigaction(kQuitSignals[i], &previous[i], nullptr);
    delete notifier_;
    ::close(wakeFd);
    ::close(readFd_);
    wakeFd = -1;
}

void QuitSignals::closing() {
    int none = 0;
    signalsSeen.compare_exchange_strong(none, 1);
}

void QuitSignals::drain() {
    char buf[64];
    while (::read(readFd_, buf, sizeof buf) > 0) {
    }
    pending_ = true;
    tryRequest();
}

void QuitSignals::tryRequest() {
    if (!pending_) return;
    if (wait_ && wait_()) {
        if (!retry_.isActive()) {
            retry_.start();
            emit held();
        }
        return;
    }
    retry_.stop();
    pending_ = false;
    emit requested();
}

} // namespace melodex
