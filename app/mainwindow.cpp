#include "app/mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <new>

#include "app/application.h"
#include "app/buildinfo.h"
#include "app/conventions.h"
#include "app/duplicatesearch.h"
#include "app/look.h"
#include "app/resultmodel.h"
#include "app/settings.h"
#include "app/widgets.h"
#include "catalogue/catalogue.h"
#include "catalogue/disc.h"
#include "catalogue/entry.h"
#include "catalogue/listexport.h"
#include "catalogue/search.h"
#include "catalogue/stringlist.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/pathtext.h"
#include "platform/progress.h"
#include "platform/qt/display.h"
#include "platform/taglibreader.h"
#include "scan/cataloguer.h"
#include "scan/recognition.h"
#include "scan/scanner.h"

namespace melodex {

namespace {
const char* const kHint = "3 caractères minimum";
const char* const kBroadSearch = "Recherche large";
// The broad mark's tooltip: the filters, one example each.
const char* const kBroadMarkTip = "Recherche large\n"
                                  "Filtres, sans majuscules ni accents :\n"
                                  "artiste:\"nina simone\"\n"
                                  "titre:hymne\n"
                                  "album:olympia\n"
                                  "genre:jazz (genre: seul : les chansons sans genre)\n"
                                  "disque:CD1\n"
                                  "annee:1970-1979 (annee:1975, annee>1999, annee<1960)\n"
                                  "duree>5:00 (en minutes:secondes ou en secondes)\n"
                                  "debit<192 (en kbit/s)\n"
                                  "piste:1";
const char* const kAllFormats = "Tous les formats audio";
const char* const kFormatsSection = "Formats";
const char* const kAllFormatsKey = "Tous";
constexpr int kTopHeight = 49;
constexpr int kBottomHeight = 82;
constexpr int kSelectorRole = Qt::UserRole + 1; // the disc name's bytes

// The desktop's progress, which a request to close the window stops as well.
class WorkProgress final : public Progress {
  public:
    WorkProgress(std::unique_ptr<Progress> shown, const bool& stopping)
        : shown_(std::move(shown)), stopping_(stopping) {}
    void listing(const std::string& folder, std::size_t found) override {
        shown_->listing(folder, found);
    }
    void recognising(const std::string& folder, std::size_t found) override {
        shown_->recognising(folder, found);
    }
    void reading(std::size_t done, std::size_t total) override { shown_->reading(done, total); }
    void passedOver(std::size_t refused, std::size_t unfit) override {
        shown_->passedOver(refused, unfit);
    }
    void unreadable(std::size_t count) override { shown_->unreadable(count); }
    bool cancelled() override {
        // The shown progress first: it is where a quit signal gets handled.
        const bool asked = shown_->cancelled();
        return asked || stopping_;
    }

  private:
    std::unique_ptr<Progress> shown_;
    const bool& stopping_;
};
} // namespace

// ---- The window ----------------------------------------------------------------

TfmMain::TfmMain(Desktop& desktop, const std::string& exePath, const UserPlaces& places,
                 QWidget* parent)
    : QWidget(parent), desktop_(desktop), exePath_(exePath), places_(places),
      appTitle_(applicationTitle(exePath)), model_(new ResultModel(this)) {
    initApplicationResources();
    buildControls();
    dispatch(&TfmMain::FormCreate, this);
}

TfmMain::~TfmMain() = default;

void TfmMain::buildControls() {
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Melodex - V%1 - %2")
                       .arg(QString::fromUtf8(build::kVersion), QString::fromUtf8(build::kNotice)));
    setWindowIcon(QIcon(QStringLiteral(":/melodex.png")));
    applyLook(this);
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

    Label7 = new QLabel(QString::fromUtf8(build::kWeb), Panel1);
    name(Label7, "Label7");
    Label7->move(382, 2);
    Label7->adjustSize();
    Label7->setCursor(Qt::PointingHandCursor);
    cbBase = new QComboBox(Panel1);
    name(cbBase, "cbBase");
    cbBase->setGeometry(8, 20, 137, 21);
    cbBase->setEditable(false);
    cbBase->setInsertPolicy(QComboBox::NoInsert);
    // The selector's own menu: what is done to the disc picked there.
    auto discAction = [&](const char* text, const char* n) {
        auto* a = new QAction(QString::fromUtf8(text), cbBase);
        a->setObjectName(QString::fromLatin1(n));
        a->setEnabled(false);
        cbBase->addAction(a);
        return a;
    };
    renameBase_ = discAction("Renommer le catalogue…", "renameBase");
    removeBase_ = discAction("Supprimer le catalogue…", "removeBase");
    cardBase_ = discAction("Fiche du disque…", "cardBase");
    cbBase->setContextMenuPolicy(Qt::ActionsContextMenu);
    eRech = edit(Panel1, "eRech", QRect(152, 20, 121, 21));
    broadSearch_ = new QAction(QString::fromUtf8(kBroadSearch), this);
    broadSearch_->setCheckable(true);
    broadMark_ = new QAction(broadSearchMark(), QString(), this);
    broadMark_->setToolTip(QString::fromUtf8(kBroadMarkTip));
    eRech->addAction(broadMark_, QLineEdit::LeadingPosition);
    broadMark_->setVisible(false); // after: the field makes its button shown
    // The field's button for the mark, named for screen readers.
    for (QObject* o : broadMark_->associatedObjects())
        if (auto* mark = qobject_cast<QWidget*>(o); mark && mark != eRech) {
            mark->setAccessibleName(QString::fromUtf8(kBroadSearch));
            mark->setAccessibleDescription(QString::fromUtf8(kBroadSearch));
        }
    eRech->setContextMenuPolicy(Qt::CustomContextMenu);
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
    allFormats_ = new QAction(QString::fromUtf8(kAllFormats), this);
    allFormats_->setObjectName(QStringLiteral("allFormats"));
    allFormats_->setCheckable(true);
    for (QLineEdit* field : {eCD, eDD})
        field->setContextMenuPolicy(Qt::CustomContextMenu);

    lb = new ResultView(this);
    name(lb, "lb");
    lb->setModel(model_);
    lb->setSelectionMode(QAbstractItemView::SingleSelection);
    lb->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lb->setFrameShape(QFrame::NoFrame);
    lb->setTextElideMode(Qt::ElideNone);
    lb->viewport()->setCursor(Qt::PointingHandCursor);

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
    // Greyed while no catalogue is picked; the picked disc's card as its tooltip.
    connect(cbBase, &QComboBox::currentIndexChanged, this, [this](int index) {
        for (QAction* a : {renameBase_, removeBase_, cardBase_})
            a->setEnabled(index >= 0);
        showCardTip();
    });
    connect(removeBase_, &QAction::triggered, this,
            [this] { dispatch(&TfmMain::SupprimeBase, cbBase); });
    connect(renameBase_, &QAction::triggered, this,
            [this] { dispatch(&TfmMain::RenommeBase, cbBase); });
    connect(cardBase_, &QAction::triggered, this,
            [this] { dispatch(&TfmMain::FicheDisque, cbBase); });
    connect(eRech, &QLineEdit::textChanged, this,
            [this] { dispatch(&TfmMain::eRechChange, eRech); });
    connect(eRech, &QLineEdit::customContextMenuRequested, this,
            [this](const QPoint& at) { showSearchFieldMenu(at); });
    lb->addMenuAction(broadSearch_);
    connect(broadSearch_, &QAction::toggled, this, [this] {
        broadKept_ = true;
        showBroadMark();
    });
    // What the list shows of a search is found again by the rule now chosen.
    connect(broadSearch_, &QAction::triggered, this, [this] {
        if (searchShown_) dispatch(&TfmMain::Recherche, broadSearch_);
    });
    for (QLineEdit* field : {eCD, eDD})
        connect(field, &QLineEdit::customContextMenuRequested, this,
                [this, field](const QPoint& at) { showRootFieldMenu(*field, at); });
    connect(allFormats_, &QAction::toggled, this, [this] { formatsKept_ = true; });
    connect(Button2, &QPushButton::clicked, this,
            [this] { dispatch(&TfmMain::Recherche, Button2); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { dispatch(&TfmMain::Button1Click, Button1); });
    connect(Button3, &QPushButton::clicked, this,
            [this] { dispatch(&TfmMain::Button3Click, Button3); });
    connect(lb, &ResultView::userSelected, this,
            [this](QObject* s) { dispatch(&TfmMain::lbDblClick, s); });
    // The rest of a search's order is made once its first screen is out: a
    // call queued by the paint runs after the paint has reached the screen,
    // and only for the order that was painted.
    connect(lb, &ResultView::painted, this, [this] {
        if (!model_->ordering()) return;
        QMetaObject::invokeMethod(
            this,
            [this, order = model_->ordersBegun()] {
                if (model_->ordersBegun() == order) completeListOrder();
            },
            Qt::QueuedConnection);
    });
    connect(lb, &ResultView::saveAsked, this,
            [this](QObject* s) { dispatch(&TfmMain::SauveListe, s); });
    connect(lb, &ResultView::duplicatesAsked, this,
            [this](QObject* s) { dispatch(&TfmMain::Doublons, s); });
    connect(new ClickWatcher(Label7), &ClickWatcher::clicked, this,
            [this](QObject* s) { dispatch(&TfmMain::Label7Click, s); });

    // The frame counted until the system tells its own, as designed: 4 pixels
    // at the sides and the bottom, 23 at the top.
    placeOnScreen(*this, QPoint(324, 276), QSize(507, 362), QMargins(4, 23, 4, 4));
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
    // A search's list paints its first screen before the rest of its order is
    // made; no command starts before that order is complete.
    completeListOrder();
    try {
        (this->*command)(sender);
    } catch (const Error& e) {
        reportError(e.what());
    } catch (const std::bad_alloc&) {
        reportError(insertError().what());
    }
}

void TfmMain::completeListOrder() {
    if (!model_->ordering()) return;
    // The window does not react meanwhile: the busy pointer says so, as the
    // search that left the order showed it, but not for a view, which shows
    // none, nor under an error box, which shows with the normal pointer.
    std::optional<BusyPointer> busy;
    if (model_->ordersBegun() != quietOrder_) busy.emplace(desktop_);
    model_->completeOrder();
}

void TfmMain::reportError(const std::string& message) {
    // What the command left of an order is made while its box shows (the
    // list paints under it).
    quietOrder_ = model_->ordersBegun();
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

void TfmMain::showSearchFieldMenu(const QPoint& at) {
    // The field's own items first, as the platform gives them.
    const std::unique_ptr<QMenu> menu(eRech->createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(broadSearch_);
    menu->exec(eRech->mapToGlobal(at));
}

void TfmMain::showRootFieldMenu(QLineEdit& field, const QPoint& at) {
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(allFormats_);
    menu->exec(field.mapToGlobal(at));
}

SongFormats TfmMain::songFormats() const {
    return allFormats_->isChecked() ? SongFormats::All : SongFormats::Mp3;
}

void TfmMain::showBroadMark() {
    const bool on = broadSearch_->isChecked();
    broadMark_->setVisible(on);
    eRech->setAccessibleDescription(on ? QString::fromUtf8(kBroadSearch) : QString());
}

std::string TfmMain::selectorItem(int i) const {
    const QByteArray bytes = cbBase->itemData(i, kSelectorRole).toByteArray();
    return bytes.toStdString();
}

// ---- Start-up and shutdown -----------------------------------------------------

void TfmMain::FormCreate(QObject* Sender) {
    const DataPlaces data = dataPlaces(exePath_, places_);
    CheminBases = data.folder;
    settingsFile_ = data.settingsFile;
    if (!data.portable) makeFolders(CheminBases);
    // Drive letters are looked up with the user's [Lecteurs] mapping.
    setDriveResolver(std::make_shared<SystemDrives>(settingsFile_, places_));
    {
        Settings settings(settingsFile_);
        eDSK->setText(fromBytes(settings.read("MP3", "DSK", "CDMP3_01")));
        eCD->setText(fromBytes(settings.read("MP3", "CD", "D:\\")));
        eDD->setText(fromBytes(settings.read("MP3", "DD", "c:\\mp3\\")));
        broadSearch_->setChecked(settings.read(kSearchSection, kBroadKey, "0") == "1");
        broadKept_ = settings.holds(kSearchSection, kBroadKey);
        allFormats_->setChecked(settings.read(kFormatsSection, kAllFormatsKey, "0") == "1");
        formatsKept_ = settings.holds(kFormatsSection, kAllFormatsKey);
    }
    ListeBase(Sender);
    CompteTotal(Sender);
    Compte(Sender);
    const std::string& notice = data.noticeFile;
    if (fileExists(notice)) {
        std::string text;
        if (readWholeFile(notice, text) != ReadStatus::Ok) throw openError(notice);
        ResultModel::Batch batch(*model_);
        model_->clear();
        forEachLine(cutAtNul(text), [this](std::string_view line) { model_->add(line); });
        batch.end();
    }
}

void TfmMain::FormDestroy(QObject*) {
    Settings settings(settingsFile_);
    settings.write("MP3", "DSK", toBytes(eDSK->text()));
    settings.write("MP3", "CD", toBytes(eCD->text()));
    settings.write("MP3", "DD", toBytes(eDD->text()));
    // Until "Recherche large" is first turned on, the file holds the three
    // fields alone, as it always did.
    if (broadKept_)
        settings.write(kSearchSection, kBroadKey, broadSearch_->isChecked() ? "1" : "0");
    if (formatsKept_)
        settings.write(kFormatsSection, kAllFormatsKey, allFormats_->isChecked() ? "1" : "0");
}

void TfmMain::shutDown() {
    hide();
    dispatch(&TfmMain::FormDestroy, this);
}

// ---- The catalogue list and the grand total -------------------------------------

std::vector<std::string> TfmMain::shelfNames() const {
    return catalogueNames(CheminBases);
}

void TfmMain::fillSelector(const std::vector<std::string>& names) {
    cbBase->clear();
    for (const std::string& name : names) {
        const QByteArray bytes(name.data(), static_cast<qsizetype>(name.size()));
        cbBase->addItem(fromBytes(name));
        cbBase->setItemData(cbBase->count() - 1, bytes, kSelectorRole);
    }
}

void TfmMain::ListeBase(QObject*) {
    BusyPointer busy(desktop_);
    fillSelector(shelfNames());
    cbBase->setCurrentIndex(-1);
}

void TfmMain::seeShelfAgain() {
    // Another computer sharing the data folder adds and removes catalogues:
    // one listing of the folder tells, and the pick stays when its disc does.
    const std::vector<std::string> names = shelfNames();
    std::vector<std::string> shown;
    for (int i = 0; i < cbBase->count(); ++i)
        shown.push_back(selectorItem(i));
    if (names == shown) return;
    const int picked = cbBase->currentIndex();
    const std::optional<std::string> pick =
        picked >= 0 ? std::optional<std::string>(selectorItem(picked)) : std::nullopt;
    fillSelector(names);
    int at = -1;
    for (std::size_t i = 0; pick && i < names.size(); ++i)
        if (names[i] == *pick) at = static_cast<int>(i);
    cbBase->setCurrentIndex(at);
    CompteTotal(this);
}

void TfmMain::CompteTotal(QObject*) {
    std::int64_t sum = 0;
    std::string text;
    for (int i = 0; i < cbBase->count(); ++i) {
        readDiscText(CheminBases, selectorItem(i), text);
        sum += static_cast<std::int64_t>(countLines(text));
    }
    TotalMp3 = static_cast<std::int32_t>(sum);
}

void TfmMain::Compte(QObject*) {
    showCount(model_->count());
}

void TfmMain::showCount(std::int32_t listed) {
    setCounter(counterText(listed, TotalMp3));
}

void TfmMain::Label7Click(QObject*) {
    desktop_.openAddress(toBytes(Label7->text()));
}

// ---- Cataloguing ---------------------------------------------------------------

bool TfmMain::rootThere(const std::string& disc, const std::string& root) {
    // A root that is there but cannot be listed (a drive not ready, a folder
    // refused) is no disc either.
    const auto there = [&root] { return folderExists(root) && folderListable(root); };
    if (there()) return true;
    // No disc in the drive: an empty catalogue would pass for a catalogued disc
    // and replace the only record of one that is elsewhere.
    // The warning closes by itself when the disc comes.
    desktop_.askUntil("Inserez le disque \"" + disc + "\" dans le lecteur \"" + root + "\"",
                      Buttons::OkCancel, there);
    return there();
}

namespace {
// The catalogues recognised, quoted and joined for a sentence (quotedNames),
// each shown as a line is; nothing when none was, or when disc is one of them
// (its catalogue's file is one of theirs): then there is nothing to say.
std::string otherDiscs(const Recognition& known, const std::string& cheminBases,
                       const std::string& disc, std::string_view lastJoin) {
    std::vector<std::string> shown;
    for (const std::string& other : known.discs) {
        if (sameDisc(cheminBases, other, disc)) return {};
        shown.push_back(toBytes(fromBytes(other)));
    }
    return quotedNames(shown, lastJoin);
}
} // namespace

Recognition TfmMain::recognise(const std::string& root, Progress& progress) {
    std::vector<std::string> discs;
    for (int i = 0; i < cbBase->count(); ++i)
        discs.push_back(selectorItem(i));
    BusyPointer busy(desktop_);
    return recogniseDisc(root, CheminBases, discs, progress, songFormats());
}

void TfmMain::catalogue(const std::string& disc, const std::string& root,
                        const MediumIdentity& medium, std::unique_ptr<Progress> progress) {
    if (!progress)
        progress = std::make_unique<WorkProgress>(desktop_.progress(appTitle_), stopping_);
    CatalogueOptions options;
    options.medium = medium;
    options.formats = songFormats();
    // Nothing the old catalogue knew below those folders is lost: Oui first.
    options.saveWhatWasRead = [this](const std::string& first, std::size_t others) {
        std::string text = "Impossible de lire le dossier " + first;
        if (others > 0) text += " et " + std::to_string(others) + " autre(s)";
        text += ". Enregistrer quand même le catalogue de ce qui a pu être lu ?";
        return desktop_.ask(text, Buttons::YesNo) == Answer::Yes;
    };
    // A disc that reads as empty may be a disc that did not read: Non first.
    options.replaceByEmpty = [this, &disc] {
        return desktop_.ask("Le disque est vide. Remplacer quand même le catalogue \"" + disc +
                                "\" ?",
                            Buttons::YesNoDefaultNo) == Answer::Yes;
    };
    {
        BusyPointer busy(desktop_);
        TagLibReader reader;
        // Cancelled, it writes nothing: the catalogue and the selector stay as they were.
        if (catalogueDisc(root, disc, CheminBases, reader, *progress, options) ==
            CatalogueOutcome::Cancelled)
            return;
        progress.reset(); // its window closes before the list is made again
    }
    ListeBase(this);
    CompteTotal(this);
    Compte(this);
}

void TfmMain::Button1Click(QObject*) {
    const std::string disc = toBytes(eDSK->text());
    // The file the save would replace: an existing "CD1.DSK" counts.
    if (discOnShelf(CheminBases, disc) &&
        desktop_.ask("Attention \"" + disc + "\" existe déjà. Voulez-vous le remplacer ?",
                     Buttons::YesNo) != Answer::Yes)
        return;
    const std::string root = toBytes(eCD->text());
    if (!rootThere(disc, root)) return;
    // The disc as it is now: one taken out from here on writes nothing.
    const MediumIdentity medium = mediumIdentity(root);
    // A disc already catalogued under another name would stand twice on the
    // shelf: asked, before anything is written. One progress window for both,
    // so "Annuler" during the recognition also stops the cataloguing at once,
    // writing nothing.
    auto progress = std::make_unique<WorkProgress>(desktop_.progress(appTitle_), stopping_);
    const Recognition known = recognise(root, *progress);
    const std::string others = otherDiscs(known, CheminBases, disc, " et ");
    if (!known.cancelled && !others.empty() &&
        desktop_.ask(std::string("Ce disque est déjà catalogué sous ") +
                         (known.discs.size() > 1 ? "les noms " : "le nom ") + others +
                         ". Le cataloguer aussi sous le nom \"" + disc + "\" ?",
                     Buttons::YesNo) != Answer::Yes)
        return;
    catalogue(disc, root, medium, std::move(progress));
}

void TfmMain::Button3Click(QObject*) {
    const std::string disc(kHardDiskName);
    const std::string root = toBytes(eDD->text());
    if (!rootThere(disc, root)) return;
    catalogue(disc, root, mediumIdentity(root));
}

// ---- Viewing and searching -----------------------------------------------------

void TfmMain::cbBaseChange(QObject* Sender) {
    switchCatalogueMode();
    const int picked = cbBase->currentIndex();
    if (picked < 0) return;
    {
        ResultModel::Batch batch(*model_);
        shownCatalogue_.reset();
        ChargeBase(*model_, CheminBases, selectorItem(picked));
        shownCatalogue_ = selectorItem(picked);
        hintShown_ = false;
        batch.end();
        searchShown_ = false;
    }
    quietOrder_ = model_->ordersBegun();
    lb->selectionModel()->clear();
    lb->scrollToTop();
    Compte(Sender);
}

void TfmMain::Recherche(QObject*) {
    BusyPointer busy(desktop_);
    seeShelfAgain();
    hintShown_ = false;
    shownCatalogue_.reset();
    searchShown_ = true;
    std::vector<std::string> discs;
    for (int i = 0; i < cbBase->count(); ++i)
        discs.push_back(selectorItem(i));
    ResultModel::Batch batch(*model_);
    // The counter shows what it would after the last catalogue searched in
    // full, set once the search ends or stops at an error rather than after
    // each catalogue: nothing paints in between, and a thousand catalogues
    // would lay its text out a thousand times unseen.
    std::optional<std::int32_t> counted;
    try {
        searchCatalogues(
            *model_, CheminBases, discs, toBytes(eRech->text()), [&] { counted = model_->count(); },
            broadSearch_->isChecked() ? SearchRule::Broad : SearchRule::Plain);
    } catch (...) {
        if (counted) showCount(*counted);
        throw;
    }
    if (counted) showCount(*counted);
    // A plain search that found nothing says so when the broad rule finds
    // something: a new user would not know to look for it.
    if (!broadSearch_->isChecked() && counted && *counted == 0) {
        struct Counting final : LineSink {
            std::size_t lines = 0;
            void clearLines() override { lines = 0; }
            void addLine(std::string_view) override { ++lines; }
            void addLineWithTagFields(std::string_view, std::string_view) override { ++lines; }
        } broad;
        searchCatalogues(
            broad, CheminBases, discs, toBytes(eRech->text()), [] {}, SearchRule::Broad);
        if (broad.lines) {
            model_->add(broadHintText(broad.lines));
            hintShown_ = true;
        }
    }
    batch.end();
}

void TfmMain::eRechChange(QObject* Sender) {
    // Both ways on empty the list before anything shows, so catalogue mode goes
    // on inside the batch that replaces the lines: the old ones are never filed.
    ResultModel::Batch batch(*model_);
    model_->setSorted();
    shownCatalogue_.reset();
    // Characters counted as the 8-bit code page has them: "été" is three.
    if (cbAuto->isChecked() && characterCount(toBytes(eRech->text())) > 2) {
        Recherche(Sender);
        batch.end();
        return;
    }
    model_->clear();
    model_->add(kHint);
    hintShown_ = true;
    searchShown_ = false;
    setCounter("");
    batch.end();
}

// ---- Opening an entry ----------------------------------------------------------

void TfmMain::lbDblClick(QObject*) {
    const int row = selectedLine();
    if (row < 0 || !catalogueMode()) return;
    const EntryParts entry = splitEntry(model_->line(row));
    const std::string cd = toBytes(eCD->text());
    const std::string real = entryRealPath(entry, cd, toBytes(eDD->text()));
    // A drive path is looked up again after the warning: the disc may be in by then.
    std::string found = locateFile(real);
    if (found.empty()) {
        // The disc name reads as a line does (it may be Windows-1252) and the
        // drive path as typed: each is made UTF-8 on its own before they are joined.
        // The warning closes by itself when the file comes (the disc is mounted).
        std::string text = "Inserez le disque \"" + toBytes(fromBytes(entry.disc)) +
                           "\" dans le lecteur \"" + cd + "\"";
        // A disc of the shelf in the drive is named: the user holds the wrong one.
        // A line without a disc name asks for none.
        // A hard-disk entry opens from its own folder: what the drive holds is beside the point.
        if (!entry.disc.empty() && !entry.hardDisk && entryRelative(model_->line(row)) &&
            !listedFolder(cd).empty()) {
            WorkProgress progress(desktop_.progress(appTitle_), stopping_);
            const std::string others =
                otherDiscs(recognise(cd, progress), CheminBases, entry.disc, " ou ");
            if (!others.empty()) text += "\nLe disque dans le lecteur est " + others + ".";
        }
        // Where the disc is kept and who has it, the user's own answer to the
        // question; the note is for the card itself.
        if (!entry.disc.empty()) {
            DiscCard card;
            if (readDiscCard(CheminBases, entry.disc, card) == CardStatus::Ok) {
                card.notes.clear();
                for (const std::string& line : cardLines(card))
                    text += "\n" + line;
            }
        }
        desktop_.askUntil(text, Buttons::OkCancel, [&real] { return !locateFile(real).empty(); });
        found = locateFile(real);
        if (found.empty()) return;
    }
    BusyPointer busy(desktop_);
    desktop_.openFile(found);
}

// ---- Taking the list away ------------------------------------------------------

std::optional<SongTags> TfmMain::rowTags(int row) const {
    SongTags t = model_->tags(row);
    if (!t.hasTags()) return std::nullopt;
    return t;
}

void TfmMain::SauveListe(QObject*) {
    const bool entries = listsEntries();
    std::vector<FileKind> kinds;
    if (entries) {
        kinds.push_back({"Liste de lecture", ".m3u8"});
        kinds.push_back({"Tableau CSV", ".csv"});
    }
    kinds.push_back({"Texte", ".txt"});
    std::string folder = places_.home;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string path = desktop_.askSaveFile(
        "Enregistrer la liste", folder + "liste" + kinds.front().extension, kinds);
    if (path.empty()) return;
    BusyPointer busy(desktop_);
    // Tags are kept aside for as long as the lines point at them.
    std::vector<std::optional<SongTags>> tags(static_cast<std::size_t>(model_->count()));
    std::vector<ListedLine> lines;
    lines.reserve(tags.size());
    for (int row = 0; row < model_->count(); ++row) {
        auto& t = tags[static_cast<std::size_t>(row)];
        if (entries) t = rowTags(row);
        lines.push_back({model_->line(row), t ? &*t : nullptr});
    }
    // Only entries make songs: the notice or the hint line is saved as text.
    const ListFormat format = entries ? listFormatOf(path) : ListFormat::Text;
    const std::string text = format == ListFormat::Playlist
                                 ? playlistText(lines, {toBytes(eCD->text()), toBytes(eDD->text())})
                             : format == ListFormat::Table ? tableText(lines)
                                                           : linesText(lines);
    saveFileContents(path, text);
}

void TfmMain::Doublons(QObject* Sender) {
    BusyPointer busy(desktop_);
    std::vector<std::string> discs;
    for (int i = 0; i < cbBase->count(); ++i)
        discs.push_back(selectorItem(i));
    {
        ResultModel::Batch batch(*model_);
        model_->setSorted();
        hintShown_ = false;
        shownCatalogue_.reset();
        searchShown_ = false;
        searchDuplicates(*model_, CheminBases, discs);
        batch.end();
    }
    lb->selectionModel()->clear();
    lb->scrollToTop();
    Compte(Sender);
}

// ---- Taking a catalogue off the shelf --------------------------------------------

void TfmMain::SupprimeBase(QObject* Sender) {
    const int picked = cbBase->currentIndex();
    if (picked < 0) return;
    const std::string disc = selectorItem(picked);
    if (desktop_.ask("Supprimer le catalogue \"" + toBytes(cbBase->itemText(picked)) + "\" ?",
                     Buttons::YesNo) != Answer::Yes)
        return;
    {
        BusyPointer busy(desktop_);
        removeDisc(CheminBases, disc);
    }
    // Its entries open nothing more than any line would, but a view of it would
    // show a catalogue that is no longer there.
    if (shownCatalogue_ == disc) {
        ResultModel::Batch batch(*model_);
        model_->clear();
        shownCatalogue_.reset();
    }
    ListeBase(Sender);
    CompteTotal(Sender);
    Compte(Sender);
}

// ---- Giving a catalogue another name ----------------------------------------------

void TfmMain::RenommeBase(QObject* Sender) {
    const int picked = cbBase->currentIndex();
    if (picked < 0) return;
    const std::string disc = selectorItem(picked);
    // The name as the selector shows it, which is the disc's own bytes when
    // they are UTF-8.
    const std::string shown = toBytes(cbBase->itemText(picked));
    const std::optional<std::string> typed = desktop_.askText("Nouveau nom du disque :", shown);
    if (!typed || typed->empty() || *typed == disc || *typed == shown) return;
    {
        BusyPointer busy(desktop_);
        renameDisc(CheminBases, disc, *typed);
    }
    const bool viewed = shownCatalogue_ == disc;
    ListeBase(Sender);
    const QByteArray bytes(typed->data(), static_cast<qsizetype>(typed->size()));
    cbBase->setCurrentIndex(cbBase->findData(bytes, kSelectorRole));
    CompteTotal(Sender);
    // A view of it shows it under its new name; a search's list stays as found.
    if (viewed)
        cbBaseChange(Sender);
    else
        Compte(Sender);
}

// ---- A disc's card ---------------------------------------------------------------

void TfmMain::FicheDisque(QObject*) {
    const int picked = cbBase->currentIndex();
    if (picked < 0) return;
    const std::string disc = selectorItem(picked);
    // A card that cannot be read shows empty; only OK replaces it. The lines
    // of other keys come back with it as they were read.
    DiscCard card;
    (void)readDiscCard(CheminBases, disc, card);
    CardFields fields{card.rangement, card.pretA, card.notes};
    if (!desktop_.editCard("Fiche du disque \"" + toBytes(cbBase->itemText(picked)) + "\"", fields))
        return;
    card.rangement = std::move(fields.rangement);
    card.pretA = std::move(fields.pretA);
    card.notes = std::move(fields.notes);
    {
        BusyPointer busy(desktop_);
        saveDiscCard(CheminBases, disc, card);
    }
    showCardTip();
}

void TfmMain::showCardTip() {
    const int picked = cbBase->currentIndex();
    std::string tip;
    // A courtesy, not a command: a card it cannot read shows nothing, as an
    // unreadable card does, and no error box opens at a mere pick.
    try {
        DiscCard card;
        if (picked >= 0 && readDiscCard(CheminBases, selectorItem(picked), card) == CardStatus::Ok)
            for (const std::string& line : cardLines(card)) {
                if (!tip.empty()) tip += '\n';
                tip += line;
            }
    } catch (const std::bad_alloc&) {
        tip.clear();
    }
    const QString text = QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size()));
    cbBase->setToolTip(text);
    cbBase->setAccessibleDescription(text);
}

} // namespace melodex
