#include "bench/window_bench.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/mainwindow.h"
#include "app/resultmodel.h"
#include "catalogue/catalogue.h"
#include "catalogue/search.h"
#include "platform/desktop.h"
#include "platform/qt/display.h"
#include "scan/scanner.h"

namespace melodex::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Answers every question with Cancel and opens nothing.
class QuietDesktop : public Desktop {
  public:
    Answer ask(const std::string&, Buttons) override { return Answer::Cancel; }
    Answer askUntil(const std::string&, Buttons, const std::function<bool()>&) override {
        return Answer::Cancel;
    }
    std::optional<std::string> askText(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void showError(const std::string&, const std::string& text) override {
        std::fprintf(stderr, "window error: %s\n", text.c_str());
    }
    bool editCard(const std::string&, CardFields&) override { return false; }
    void openFile(const std::string&) override {}
    void openAddress(const std::string&) override {}
    std::string askSaveFile(const std::string&, const std::string&,
                            const std::vector<FileKind>&) override {
        return {};
    }
    void setBusy(bool) override {}
    std::unique_ptr<Progress> progress(const std::string&) override {
        return std::make_unique<NoProgress>();
    }
};

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs f, then lets the window handle its events and paint; milliseconds.
template <class F> double timed(QWidget& w, F&& f) {
    const auto t0 = Clock::now();
    f();
    QApplication::processEvents();
    w.repaint();
    return ms(t0, Clock::now());
}

// A key, timed to its first screen painted (the events it posted, its paint
// among them, but no timer yet) and to its whole list ordered (the timers that
// follow, as the event loop runs them once it is free).
struct KeyTimes {
    double firstScreen, whole;
};
template <class F> KeyTimes timedKey(TfmMain& w, F&& f) {
    const auto t0 = Clock::now();
    f();
    QCoreApplication::sendPostedEvents();
    w.repaint();
    const auto t1 = Clock::now();
    QApplication::processEvents();
    w.lines().completeOrder(); // when no timer is due, the list orders itself on first read
    return {ms(t0, t1), ms(t0, Clock::now())};
}

// Whether the list paints before the rest of its order is made, with the
// event loop left to choose.
class PaintWatch : public QObject {
  public:
    PaintWatch(TfmMain& w) : w_(w) { w.lb->viewport()->installEventFilter(this); }
    ~PaintWatch() override { w_.lb->viewport()->removeEventFilter(this); }
    int paints = 0, paintsBeforeOrdered = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && paints++ == 0 && w_.lines().ordering())
            ++paintsBeforeOrdered;
        return false;
    }

  private:
    TfmMain& w_;
};

// A program folder: links to the shelf's catalogues and their tag files, and
// a notice file holding every line of the catalogues.
std::string programFolder(const std::string& data, const std::string& shelf) {
    const std::string folder = data + "/window-" + shelf.substr(shelf.rfind('/') + 1);
    ::mkdir(folder.c_str(), 0755);
    // Portable use: the catalogues beside the program.
    if (::access((folder + "/Melodex.ini").c_str(), F_OK) != 0)
        std::ofstream(folder + "/Melodex.ini", std::ios::binary).flush();
    StringList paths;
    ListeFichiers(paths, shelf + "/", ".dsk", false);
    // Each catalogue with its tag file, when it has one: the window searches both.
    const std::string shelfName = shelf.substr(shelf.rfind('/') + 1);
    for (const std::string& p : paths.items()) {
        const std::string name = p.substr(p.rfind('/') + 1);
        const std::string tags = name.substr(0, name.size() - 4) + ".tags";
        for (const std::string& n : {name, tags}) {
            if (n == tags && ::access((shelf + "/" + tags).c_str(), F_OK) != 0) continue;
            if (::symlink(("../" + shelfName + "/" + n).c_str(), (folder + "/" + n).c_str()) != 0 &&
                errno != EEXIST)
                std::perror(n.c_str());
        }
    }
    if (::access((folder + "/Melodex.txt").c_str(), F_OK) == 0) return folder;
    std::ofstream notice(folder + "/Melodex.txt.part", std::ios::binary);
    for (const std::string& p : paths.items()) {
        std::ifstream in(p, std::ios::binary);
        notice << in.rdbuf();
    }
    notice.close();
    ::rename((folder + "/Melodex.txt.part").c_str(), (folder + "/Melodex.txt").c_str());
    return folder;
}

} // namespace

EveryLineKey windowBench(const std::string& data, const std::string& shelf, int rounds,
                         const std::function<double()>& theirs) {
    const std::string folder = programFolder(data, shelf);
    QuietDesktop desktop;
    std::vector<double> start, modeSwitch, search, searchWhole, again, againWhole, searchAlone,
        scroll, click, tool;
    int notice = 0, found = 0, watched = 0, paintedFirst = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = Clock::now();
        auto w = std::make_unique<TfmMain>(desktop, folder + "/Melodex", UserPlaces::fromSystem());
        w->resize(800, 600);
        w->show();
        QApplication::processEvents();
        w->repaint();
        start.push_back(ms(t0, Clock::now()));
        notice = w->lines().count();
        w->cbAuto->setChecked(true);
        // One character: catalogue mode comes on over the notice; no search yet.
        modeSwitch.push_back(timed(*w, [&] { QTest::keyClick(w->eRech, 'm'); }));
        // The third character runs the search of every line, then a fourth
        // runs it again over the million lines just found.
        QTest::keyClick(w->eRech, 'p');
        const KeyTimes s = timedKey(*w, [&] { QTest::keyClick(w->eRech, '3'); });
        search.push_back(s.firstScreen);
        searchWhole.push_back(s.whole);
        tool.push_back(theirs());
        found = w->lines().count();
        auto backToMp = [&] {
            w->eRech->blockSignals(true);
            w->eRech->setText("mp");
            w->eRech->blockSignals(false);
        };
        backToMp();
        const KeyTimes a = timedKey(*w, [&] { QTest::keyClick(w->eRech, '3'); });
        again.push_back(a.firstScreen);
        againWhole.push_back(a.whole);
        // Once more, the event loop left to run the paint and the timer as it will.
        backToMp();
        {
            PaintWatch watch(*w);
            QTest::keyClick(w->eRech, '3');
            const auto t0 = Clock::now();
            while (w->lines().ordering() && ms(t0, Clock::now()) < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            ++watched;
            paintedFirst += watch.paintsBeforeOrdered;
        }
        // The same search with no window around it.
        {
            ResultModel model;
            model.setSorted();
            std::vector<std::string> discs;
            for (int i = 0; i < w->cbBase->count(); ++i)
                discs.push_back(toBytes(w->cbBase->itemText(i)));
            const auto t0 = Clock::now();
            {
                ResultModel::Batch batch(model);
                searchCatalogues(model, folder + "/", discs, "mp3", [] {});
                batch.end();
            }
            model.completeOrder();
            searchAlone.push_back(ms(t0, Clock::now()));
        }
        // Scrolling: a page at a time from the middle, then to the end.
        QScrollBar* bar = w->lb->verticalScrollBar();
        scroll.push_back(timed(*w,
                               [&] {
                                   bar->setValue(bar->maximum() / 2);
                                   for (int i = 0; i < 10; ++i) {
                                       bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
                                       QApplication::processEvents();
                                       w->lb->viewport()->repaint();
                                   }
                                   bar->setValue(bar->maximum());
                               }) /
                         11);
        // A click on a line (the disc is not there: the question is cancelled).
        const QRect r = w->lb->visualRect(w->lines().index(w->lb->indexAt(QPoint(4, 4)).row()));
        click.push_back(timed(
            *w, [&] { QTest::mouseClick(w->lb->viewport(), Qt::LeftButton, {}, r.center()); }));
        w->hide();
    }
    std::printf("\nThe window (offscreen, %d rounds, medians), notice of %d lines, %d lines "
                "found:\n",
                rounds, notice, found);
    std::printf("  start-up with the notice shown            %8.1f ms\n", median(start));
    std::printf("  first key: catalogue mode over the notice %8.1f ms\n", median(modeSwitch));
    std::printf("  key that searches \"mp3\" (every line)      %8.1f ms to its first screen, "
                "%.1f ms to its whole order\n",
                median(search), median(searchWhole));
    std::printf("  key that searches it again                %8.1f ms to its first screen, "
                "%.1f ms to its whole order\n",
                median(again), median(againWhole));
    std::printf("  event loop left to itself: the first screen painted before the rest was "
                "ordered in %d of %d keys\n",
                paintedFirst, watched);
    std::printf("  the same search without the window        %8.1f ms, whole order, new list\n",
                median(searchAlone));
    std::printf("  scroll a page, with its paint             %8.1f ms\n", median(scroll));
    std::printf("  click on a line                           %8.1f ms\n", median(click));
    return {median(search), median(tool)};
}

} // namespace melodex::bench
