#pragma once
// The one error type: it carries the French message that the error box shows.
#include <stdexcept>
#include <string>

namespace melodex {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Error openError(const std::string& path);     // "Impossible d'ouvrir le fichier %s"
Error createError(const std::string& path);   // "Impossible de créer le fichier %s"
Error writeError();                           // "Erreur d'écriture dans le flux"
Error diskFullError(const std::string& path); // "Plus de place sur le disque pour enregistrer %s"
Error insertError();                          // "Impossible d'insérer une ligne"
Error profileWriteError(const std::string& path); // "Impossible d'écrire dans %s"
Error readFolderError(const std::string& path);   // "Impossible de lire le dossier %s"
Error removeError(const std::string& path);       // "Impossible de supprimer le fichier %s"
Error existsError(const std::string& disc);       // "Attention \"%s\" existe déjà."
// "Le disque \"%s\" est en cours de catalogage sur %s."
Error busyDiscError(const std::string& disc, const std::string& host);
Error vanishedError(); // "Le disque a été retiré du lecteur pendant la lecture"

} // namespace melodex
