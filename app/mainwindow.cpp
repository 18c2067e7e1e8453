#include "app/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <new>

#include "app/conventions.h"
#include "app/display.h"
#include "app/resultmodel.h"
#include "app/search.h"
#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/collate.h"
#include "catalogue/entry.h"
#include "catalogue/errors.h"
#include "catalogue/textrules.h"
#include "platform/files.h"
#include "scan/scanner.h"

#ifndef MELODEX_NOTICE
#define MELODEX_NOTICE "(c) 2026 Melodex"
#endif
#ifndef MELODEX_WEB
#define MELODEX_WEB "melodex.example.org"
#endif

// The images live in the library's resources, which a static link would drop.
static void initResources() {
    Q_INIT_RESOURCE(melodex);
}

namespace melodex {

namespace {
const QColor kLime(0, 255, 0);
const QColor kNavy(0, 0, 128);
const char* const kHint = "3 caractères minimum";
constexpr int kTopHeight = 49;
constexpr int kBottomHeight = 82;
constexpr int kSelectorRole = Qt::UserRole + 1; // the disc name's bytes

QFont windowFont() {
    // The face the layout was drawn for, else the closest faces of its width.
    QFont font;
    for (const char* family :
         {"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans Condensed"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

void paint(QWidget* w, QPalette::ColorRole role, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(role, color);
    w->setPalette(p);
}
} // namespace

// ---- Controls with the events the window needs --------------------------------

ClickWatcher::ClickWatcher(QWidget* watched) : QObject(watched), watched_(watched) {
    watched->installEventFilter(this);
}

bool ClickWatcher::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const bool left = mouse->button() == Qt::LeftButton;
    if (event->type() == QEvent::MouseButtonPress) {
        pressed_ = left && !watched_->childAt(at);
    } else {
        const bool click = pressed_ && left && watched_->rect().contains(at);
        pressed_ = false;
        if (click) emit clicked(watched_);
    }
    return false;
}

void ResultView::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    pressedRow_ = (event->button() == Qt::LeftButton && at.isValid()) ? at.row() : -1;
}

void ResultView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click has no action of its own: its second click is a click.
    mousePressEvent(event);
}

void ResultView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    const bool pressedOnLine = pressedRow_ >= 0;
    pressedRow_ = -1;
    // Reported on release so that a box opened by the command never leaves the
    // view in the middle of a press; a drag reports the line it ends on.
    if (pressedOnLine && selectionModel() && selectionModel()->hasSelection())
        emit userSelected(this);
}

void ResultView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before) emit userSelected(this);
}

// ---- The window ----------------------------------------------------------------

TfmMain::TfmMain(Desktop& desktop, const std::string& exePath, QWidget* parent)
    : QWidget(parent), desktop_(desktop), exePath_(exePath),
      appTitle_(melodex::applicationTitle(exePath)), model_(new ResultModel(this)) {
    initResources();
    buildControls();
    dispatch(&TfmMain::FormCreate, this);
}

TfmMain::~TfmMain() = default;

void TfmMain::buildControls() {
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Melodex - V1.0 - ") + QString::fromUtf8(MELODEX_NOTICE));
    setWindowIcon(QIcon(QStringLiteral(":/melodex.png")));
    setFont(windowFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, kLime);
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, kLime);
    pal.setColor(QPalette::PlaceholderText, kLime.darker());
    pal.setColor(QPalette::Highlight, kLime);
    pal.setColor(QPalette::HighlightedText, Qt::black);
    pal.setColor(QPalette::Button, QColor(212, 208, 200));
    pal.setColor(QPalette::ButtonText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    // Black and lime throughout, frames in grey: on a black window the style's
    // own frames would not show.
    const QString face = QStringLiteral("QWidget { font-family: \"%1\"; font-size: 11px; }"
                                        "#Label5 { font-weight: bold; }")
                             .arg(font().family());
    setStyleSheet(
        face +
        QStringLiteral(
            "#fmMain, #Panel1, #Panel2 { background: black; }"
            "QLabel, QCheckBox, QGroupBox { color: lime; background: transparent; }"
            "QGroupBox { border: 1px solid #808080; margin-top: 6px; }"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
            "  left: 6px; padding: 0 2px; }"
            "QLineEdit, QComboBox { border: 1px solid #808080; background: black; color: lime;"
            "  padding: 0 2px; selection-background-color: lime; selection-color: black; }"
            "QComboBox::drop-down { border-left: 1px solid #808080; width: 16px; }"
            "QComboBox::down-arrow { image: url(:/arrow.png); }"
            "QCheckBox::indicator { border: 1px solid #808080; background: black;"
            "  width: 11px; height: 11px; }"
            "QCheckBox::indicator:checked { image: url(:/check.png); }"
            "QComboBox QAbstractItemView { background: black; color: lime; }"
            "QListView#lb { background: #000080; color: lime; border: none;"
            "  selection-background-color: lime; selection-color: black; }"));

    auto name = [](QWidget* w, const char* n) { w->setObjectName(QString::fromLatin1(n)); };
    auto label = [&](QWidget* parent, const char* n, const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), parent);
        name(l, n);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    auto edit = [&](QWidget* parent, const char* n, QRect r) {
        auto* e = new QLineEdit(parent);
        name(e, n);
        e->setGeometry(r);
        return e;
    };
    auto button = [&](QWidget* parent, const char* n, const char* text, QRect r) {
        auto* b = new QPushButton(QString::fromUtf8(text), parent);
        name(b, n);
        b->setGeometry(r);
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };

    Panel1 = new QFrame(this);
    name(Panel1, "Panel1");
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true);
    Label3 = label(Panel1, "Label3", "Voir la base :", 8, 4);
    Label4 = label(Panel1, "Label4", "Rechercher :", 152, 4);
    Label5 = label(Panel1, "Label5", "              ", 328, 24);

    Label7 = new QLabel(QString::fromUtf8(MELODEX_WEB), Panel1);
    name(Label7, "Label7");
    Label7->move(382, 2);
    Label7->adjustSize();
    Label7->setCursor(Qt::PointingHandCursor);
    cbBase = new QComboBox(Panel1);
    name(cbBase, "cbBase");
    cbBase->setGeometry(8, 20, 137, 21);
    cbBase->setEditable(false);
    cbBase->setInsertPolicy(QComboBox::NoInsert);
    eRech = edit(Panel1, "eRech", QRect(152, 20, 121, 21));
    Button2 = button(Panel1, "Button2", "OK", QRect(280, 20, 33, 22));
    cbAuto = new QCheckBox(QStringLiteral("Auto"), Panel1);
    name(cbAuto, "cbAuto");
    cbAuto->setGeometry(224, 4, 49, 16);
    cbAuto->setChecked(true);

    Panel2 = new QFrame(this);
    name(Panel2, "Panel2");
    Panel2->setFrameShape(QFrame::NoFrame);
    GroupBox1 = new QGroupBox(QString::fromUtf8("Ajouter un CD-ROM à la base :"), Panel2);
    name(GroupBox1, "GroupBox1");
    GroupBox1->setGeometry(8, 8, 257, 65);
    Label1 = label(GroupBox1, "Label1", "Nom du disque :", 8, 16);
    Label2 = label(GroupBox1, "Label2", "Chemin :", 96, 16);
    Button1 = button(GroupBox1, "Button1", "Ajouter", QRect(200, 32, 49, 22));
    eDSK = edit(GroupBox1, "eDSK", QRect(8, 32, 81, 21));
    eCD = edit(GroupBox1, "eCD", QRect(96, 32, 97, 21));
    GroupBox2 = new QGroupBox(QString::fromUtf8("Chemin des MP3 sur le disque dur :"), Panel2);
    name(GroupBox2, "GroupBox2");
    GroupBox2->setGeometry(272, 8, 225, 65);
    Label6 = label(GroupBox2, "Label6", "Chemin des MP3 :", 8, 16);
    eDD = edit(GroupBox2, "eDD", QRect(8, 32, 161, 21));
    Button3 = button(GroupBox2, "Button3", "MAJ", QRect(176, 32, 41, 22));

    lb = new ResultView(this);
    name(lb, "lb");
    lb->setModel(model_);
    lb->setSelectionMode(QAbstractItemView::SingleSelection);
    lb->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lb->setUniformItemSizes(true);
    lb->setLayoutMode(QListView::SinglePass);
    lb->setFrameShape(QFrame::NoFrame);
    lb->setTextElideMode(Qt::ElideNone);
    lb->viewport()->setCursor(Qt::PointingHandCursor);
    paint(lb, QPalette::Base, kNavy);

    // Screen readers name each field after the label beside it.
    const std::pair<QLabel*, QWidget*> buddies[] = {
        {Label3, cbBase}, {Label4, eRech}, {Label1, eDSK}, {Label2, eCD}, {Label6, eDD}};
    for (auto [l, w] : buddies) {
        l->setBuddy(w);
        w->setAccessibleName(l->text());
    }
    lb->setAccessibleName(QString::fromUtf8("Résultats"));

    // Tab cycle across the nested containers.
    QWidget* order[] = {cbBase, eRech, Button2, cbAuto, Button1, eDSK, eCD, eDD, Button3, lb};
    for (QWidget* w : order)
        w->setFocusPolicy(Qt::StrongFocus);
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    connect(new ClickWatcher(Panel1), &ClickWatcher::clicked, this,
            [this](QObject* s) { dispatch(&TfmMain::CompteTotal, s); });
    connect(cbBase, &QComboBox::activated, this,
            [this] { dispatch(&TfmMain::cbBaseChange, cbBase); });
    connect(eRech, &QLineEdit::textChanged, this,
            [this] { dispatch(&TfmMain::eRechChange, eRech); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { dispatch(&TfmMain::Recherche, Button2); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { dispatch(&TfmMain::Button1Click, Button1); });
    connect(Button3, &QPushButton::clicked, this,
            [this] { dispatch(&TfmMain::Button3Click, Button3); });
    connect(lb, &ResultView::userSelected, this,
            [this](QObject* s) { dispatch(&TfmMain::lbDblClick, s); });
    connect(new ClickWatcher(Label7), &ClickWatcher::clicked, this,
            [this](QObject* s) { dispatch(&TfmMain::Label7Click, s); });

    move(324, 276);
    resize(507, 362);
    layOut();
}

void TfmMain::layOut() {
    const int w = width();
    const int h = height();
    Panel1->setGeometry(0, 0, w, kTopHeight);
    Panel2->setGeometry(0, std::max(kTopHeight, h - kBottomHeight), w, kBottomHeight);
    lb->setGeometry(0, kTopHeight, w, std::max(0, h - kTopHeight - kBottomHeight));
}

void TfmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void TfmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstShow_) {
        firstShow_ = false;
        cbBase->setFocus(Qt::OtherFocusReason);
    }
}

// ---- Conventions ---------------------------------------------------------------

void TfmMain::dispatch(void (TfmMain::*command)(QObject*), QObject* sender) {
    struct Running {
        int& depth;
        explicit Running(int& d) : depth(++d) {}
        ~Running() { --depth; }
    } running(running_);
    try {
        (this->*command)(sender);
    } catch (const Error& e) {
        reportError(e.what());
    } catch (const std::bad_alloc&) {
        reportError(insertError().what());
    }
}

void TfmMain::reportError(const std::string& message) {
    desktop_.setBusy(false);
    desktop_.showError(appTitle_, errorBoxText(message));
}

bool TfmMain::catalogueMode() const {
    return model_->sorted();
}

int TfmMain::selectedLine() const {
    const QModelIndexList rows = lb->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfmMain::switchCatalogueMode() {
    if (model_->sorted()) return;
    const int selected = selectedLine();
    const int top = lb->indexAt(QPoint(0, 0)).row();
    model_->setSorted();
    // The same row numbers as before, now on other lines; no selection event.
    if (selected >= 0)
        lb->selectionModel()->setCurrentIndex(model_->index(selected),
                                              QItemSelectionModel::ClearAndSelect);
    if (top >= 0) lb->scrollTo(model_->index(top), QAbstractItemView::PositionAtTop);
}

void TfmMain::setCounter(const std::string& text) {
    Label5->setText(fromBytes(text));
    Label5->adjustSize();
}

std::string TfmMain::selectorItem(int i) const {
    const QByteArray bytes = cbBase->itemData(i, kSelectorRole).toByteArray();
    return bytes.toStdString();
}

void TfmMain::addSelectorItem(const std::string& name) {
    // The selector keeps its names sorted: file the new one in its place.
    int lo = 0;
    int hi = cbBase->count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (collateCompare(selectorItem(mid), name) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    cbBase->insertItem(lo, fromBytes(name),
                       QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    cbBase->setItemData(lo, QByteArray(name.data(), static_cast<qsizetype>(name.size())),
                        kSelectorRole);
}

// ---- Start-up and shutdown -----------------------------------------------------

void TfmMain::FormCreate(QObject* Sender) {
    CheminBases = folderPart(exePath_);
    {
        Settings settings(replaceExtension(exePath_, ".ini"));
        eDSK->setText(fromBytes(settings.read("MP3", "DSK", "CDMP3_01")));
        eCD->setText(fromBytes(settings.read("MP3", "CD", "D:\\")));
        eDD->setText(fromBytes(settings.read("MP3", "DD", "c:\\mp3\\")));
    }
    ListeBase(Sender);
    CompteTotal(Sender);
    Compte(Sender);
    const std::string notice = replaceExtension(exePath_, ".txt");
    if (fileExists(notice)) {
        std::string text;
        if (readWholeFile(notice, text) != ReadStatus::Ok) throw openError(notice);
        ResultModel::Batch batch(*model_);
        model_->clear();
        forEachLine(cutAtNul(text), [this](std::string_view line) { model_->add(line); });
    }
}

void TfmMain::FormDestroy(QObject*) {
    Settings settings(replaceExtension(exePath_, ".ini"));
    settings.write("MP3", "DSK", toBytes(eDSK->text()));
    settings.write("MP3", "CD", toBytes(eCD->text()));
    settings.write("MP3", "DD", toBytes(eDD->text()));
}

void TfmMain::shutDown() {
    hide();
    dispatch(&TfmMain::FormDestroy, this);
}

// ---- The catalogue list and the grand total -------------------------------------

void TfmMain::ListeBase(QObject*) {
    desktop_.setBusy(true);
    StringList paths;
    ListeFichiers(paths, CheminBases, ".dsk", false);
    cbBase->clear();
    for (const std::string& path : paths.items())
        addSelectorItem(NomBase(path));
    cbBase->setCurrentIndex(-1);
    desktop_.setBusy(false);
}

void TfmMain::CompteTotal(QObject*) {
    std::int64_t sum = 0;
    std::string text;
    for (int i = 0; i < cbBase->count(); ++i) {
        readCatalogueText(CheminBases, selectorItem(i), text);
        sum += static_cast<std::int64_t>(countLines(text));
    }
    TotalMp3 = static_cast<std::int32_t>(sum);
}

void TfmMain::Compte(QObject*) {
    setCounter(counterText(model_->count(), TotalMp3));
}

void TfmMain::Label7Click(QObject*) {
    desktop_.openAddress(toBytes(Label7->text()));
}

// ---- Cataloguing ---------------------------------------------------------------

void TfmMain::catalogue(const std::string& disc, const std::string& prefix,
                        const std::string& root) {
    StringList list;
    ListeFichiers(list, root, ".mp3", true);
    for (int i = 0; i < list.count(); ++i) {
        const std::string& path = list.get(i);
        list.put(i, prefix + path.substr(std::min(root.size(), path.size())));
    }
    SauveBase(list, CheminBases, disc);
    desktop_.setBusy(false);
    ListeBase(this);
}

void TfmMain::Button1Click(QObject*) {
    const std::string disc = toBytes(eDSK->text());
    if (fileExists(FichierBase(CheminBases, disc)) &&
        desktop_.ask("Attention \"" + disc + "\" existe déjà. Voulez-vous le remplacer ?",
                     Buttons::YesNo) != Answer::Yes)
        return;
    desktop_.setBusy(true);
    catalogue(disc, disc + ":\\", toBytes(eCD->text()));
}

void TfmMain::Button3Click(QObject*) {
    desktop_.setBusy(true);
    const std::string disc(kHardDiskName);
    catalogue(disc, disc + ":\\", toBytes(eDD->text()));
}

// ---- Viewing and searching -----------------------------------------------------

void TfmMain::cbBaseChange(QObject* Sender) {
    switchCatalogueMode();
    const int picked = cbBase->currentIndex();
    if (picked < 0) return;
    {
        ResultModel::Batch batch(*model_);
        ChargeBase(*model_, CheminBases, selectorItem(picked));
    }
    lb->selectionModel()->clear();
    lb->scrollToTop();
    Compte(Sender);
}

void TfmMain::Recherche(QObject* Sender) {
    desktop_.setBusy(true);
    std::vector<std::string> discs;
    for (int i = 0; i < cbBase->count(); ++i)
        discs.push_back(selectorItem(i));
    searchCatalogues(*model_, CheminBases, discs, toBytes(eRech->text()),
                     [this, Sender] { Compte(Sender); });
    desktop_.setBusy(false);
}

void TfmMain::eRechChange(QObject* Sender) {
    // Both ways on empty the list before anything shows, so catalogue mode goes
    // on inside the batch that replaces the lines: the old ones are never filed.
    ResultModel::Batch batch(*model_);
    model_->setSorted();
    if (cbAuto->isChecked() && toBytes(eRech->text()).size() > 2) {
        Recherche(Sender);
        return;
    }
    model_->clear();
    model_->add(kHint);
    setCounter("");
}

// ---- Opening an entry ----------------------------------------------------------

void TfmMain::lbDblClick(QObject*) {
    const int row = selectedLine();
    if (row < 0 || !catalogueMode()) return;
    const EntryParts entry = splitEntry(model_->line(row));
    const std::string cd = toBytes(eCD->text());
    const std::string real = entryRealPath(entry, cd, toBytes(eDD->text()));
    if (!fileExists(real)) {
        desktop_.ask("Inserez le disque \"" + entry.disc + "\" dans le lecteur \"" + cd + "\"",
                     Buttons::OkCancel);
        if (!fileExists(real)) return;
    }
    desktop_.setBusy(true);
    desktop_.openFile(mapPath(real));
    desktop_.setBusy(false);
}

} // namespace melodex
