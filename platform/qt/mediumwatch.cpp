#include "platform/qt/mediumwatch.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace melodex {

MediumWatch::MediumWatch(std::function<bool()> condition, const std::string& mountTable, int pollMs,
                         QObject* parent)
    : QObject(parent), condition_(std::move(condition)) {
    // The mount table reports each change as an exceptional condition (POLLPRI,
    // POLLERR) to poll; the poll itself takes the report, so nothing need be read.
    fd_ = ::open(mountTable.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
        connect(notifier_, &QSocketNotifier::activated, this, &MediumWatch::check);
    }
    if (pollMs > 0) {
        timer_.setInterval(pollMs);
        connect(&timer_, &QTimer::timeout, this, &MediumWatch::check);
        timer_.start();
    }
}

MediumWatch::~MediumWatch() {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void MediumWatch::check() {
    if (done_ || !condition_()) return;
    done_ = true;
    timer_.stop();
    if (notifier_) notifier_->setEnabled(false);
    emit arrived();
}

} // namespace melodex
