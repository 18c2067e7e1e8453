#pragma once
// The main window: its controls, its commands and the window conventions.
#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/widgets.h"
#include "platform/desktop.h"
#include "platform/drives.h"
#include "platform/listing.h"
#include "platform/songformats.h"
#include "platform/songtags.h"
#include "scan/recognition.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace melodex {

class ResultModel;

class TfmMain : public QWidget {
    Q_OBJECT
  public:
    // exePath and the user's places give the catalogue folder and the settings
    // and notice files (dataPlaces), and the user's places the drive letters.
    // Creating the window runs FormCreate.
    TfmMain(Desktop& desktop, const std::string& exePath, const UserPlaces& places,
            QWidget* parent = nullptr);
    ~TfmMain() override;

    // Hides the window and runs FormDestroy; an error shows after the window has gone.
    void shutDown();
    // A request to close the window waits for the command under way: its long
    // work stops as "Annuler" stops it, writing nothing, a question it asks is
    // withdrawn (Cancel), and none starts again.
    void stopWork() {
        stopping_ = true;
        desktop_.withdrawQuestions();
    }

    // The controls, named as the layout names them.
    QFrame* Panel1;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QComboBox* cbBase;
    QLineEdit* eRech;
    QPushButton* Button2;
    QCheckBox* cbAuto;
    QFrame* Panel2;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button1;
    QLineEdit* eDSK;
    QLineEdit* eCD;
    QGroupBox* GroupBox2;
    QLabel* Label6;
    QLineEdit* eDD;
    QPushButton* Button3;
    ResultView* lb;
    QLabel* Label7;

    // The commands. Each takes the object whose event started it and ignores it.
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void Button1Click(QObject* Sender);
    void ListeBase(QObject* Sender);
    void cbBaseChange(QObject* Sender);
    void Recherche(QObject* Sender);
    void eRechChange(QObject* Sender);
    void Compte(QObject* Sender);
    void CompteTotal(QObject* Sender);
    void Button3Click(QObject* Sender);
    void lbDblClick(QObject* Sender);
    void Label7Click(QObject* Sender);
    // The list's context menu: the list saved as a playlist, a table or text,
    // and the songs kept on more than one disc.
    void SauveListe(QObject* Sender);
    void Doublons(QObject* Sender);
    // The selector's context menu: the picked catalogue taken off the shelf.
    void SupprimeBase(QObject* Sender);
    // The selector's context menu: the picked catalogue given another name.
    void RenommeBase(QObject* Sender);
    // The selector's context menu: the picked disc's card edited and saved.
    void FicheDisque(QObject* Sender);

    // "Recherche large", a checkable item of the search field's and the
    // list's context menus, remembered in the settings file; while it is on,
    // the mark at the search field's left end shows.
    QAction* broadSearch() const { return broadSearch_; }
    QAction* broadMark() const { return broadMark_; }
    // "Tous les formats audio", a checkable item of the "Chemin" and "Chemin
    // des MP3" fields' context menus, remembered in the settings file once
    // used: on, "Ajouter" and "MAJ" catalogue the songs of every format.
    QAction* allFormats() const { return allFormats_; }

    // State, for the tests and the commands.
    const std::string& cheminBases() const { return CheminBases; }
    const std::string& settingsFile() const { return settingsFile_; }
    std::int32_t totalMp3() const { return TotalMp3; }
    ResultModel& lines() const { return *model_; }
    bool catalogueMode() const;
    int selectedLine() const; // -1 when none
    // The tags of the song on a row of the list, when known.
    std::optional<SongTags> rowTags(int row) const;
    // Whether the list holds catalogue entries (catalogue mode, not the hint line).
    bool listsEntries() const { return catalogueMode() && !hintShown_; }
    // "Supprimer le catalogue…" in the selector's context menu.
    QAction* removeCatalogueAction() const { return removeBase_; }
    // "Renommer le catalogue…" in the selector's context menu.
    QAction* renameCatalogueAction() const { return renameBase_; }
    // "Fiche du disque…" in the selector's context menu.
    QAction* cardAction() const { return cardBase_; }
    // True from the start of a command to its end, its error box included.
    bool commandRunning() const { return running_ > 0; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildControls();
    void layOut();
    // Runs a command as the event dispatch does: an error ends it, the busy
    // pointer goes off and the error box shows; the program goes on.
    void dispatch(void (TfmMain::*command)(QObject*), QObject* sender);
    void reportError(const std::string& message);
    // Makes the rest of the list's order, when a search left it to be made.
    void completeListOrder();
    void switchCatalogueMode();
    // Catalogues the folder root as the disc named disc, then lists the catalogues again.
    // When the root folder is missing, asks for the disc once; false when it is
    // still missing.
    bool rootThere(const std::string& disc, const std::string& root);
    // The medium is the one root named when the command began: a disc taken
    // out or changed since writes nothing. progress: the window's own when null.
    void catalogue(const std::string& disc, const std::string& root, const MediumIdentity& medium,
                   std::unique_ptr<Progress> progress = nullptr);
    // The catalogue of the selector that the medium at root is; cancelled when
    // progress ("Annuler") stopped it.
    Recognition recognise(const std::string& root, Progress& progress);
    void setCounter(const std::string& text);
    // The counter for `listed` lines over the entries of every catalogue.
    void showCount(std::int32_t listed);
    std::string selectorItem(int i) const;
    // The catalogues of the data folder, sorted as the selector lists them.
    std::vector<std::string> shelfNames() const;
    void fillSelector(const std::vector<std::string>& names);
    // Lists the catalogues again when the folder's differ from the selector's.
    void seeShelfAgain();
    void showSearchFieldMenu(const QPoint& at);
    void showBroadMark();
    // The selector's tooltip and description: the picked disc's card, or nothing.
    void showCardTip();
    void showRootFieldMenu(QLineEdit& field, const QPoint& at);
    SongFormats songFormats() const;

    Desktop& desktop_;
    std::string exePath_;
    UserPlaces places_;
    std::string settingsFile_;
    std::string appTitle_;
    std::string CheminBases;
    std::int32_t TotalMp3 = 0;
    ResultModel* model_;
    bool firstShow_ = true;
    bool hintShown_ = false;
    bool searchShown_ = false; // the list holds what the last search found
    QAction* broadSearch_;
    bool broadKept_ = false; // written at the end: in the file already, or changed in this run
    QAction* broadMark_;
    QAction* allFormats_;
    bool formatsKept_ = false; // written at the end: in the file already, or changed in this run
    int running_ = 0;          // commands under way, nested ones too
    // The list's order (ResultModel::ordersBegun) whose rest is made without
    // the busy pointer.
    std::uint64_t quietOrder_ = 0;
    bool stopping_ = false;
    QAction* removeBase_ = nullptr;
    QAction* renameBase_ = nullptr;
    QAction* cardBase_ = nullptr;
    // The catalogue the list shows by itself (cbBaseChange), if it does.
    std::optional<std::string> shownCatalogue_;
};

} // namespace melodex
