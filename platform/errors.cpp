/*
 * Turns a failure into an Error whose text is a fixed French sentence, with the path, disc or host
 * name joined in where the function takes one. The functions only build and return the value;
 * throwing is left to the caller, as saveFileContents does. None reads errno, so the system's
 * reason is not in the text.
 */
#include "platform/errors.h"

namespace melodex {

Error openError(const std::string& path) {
    return Error("Impossible d'ouvrir le fichier " + path);
}
Error createError(const std::string& path) {
    return Error("Impossible de créer le fichier " + path);
}
// Takes no path, so the message cannot name the file.
Error writeError() {
    return Error("Erreur d'écriture dans le flux");
}
Error diskFullError(const std::string& path) {
    return Error("Plus de place sur le disque pour enregistrer " + path);
}
Error insertError() {
    return Error("Impossible d'insérer une ligne");
}
Error profileWriteError(const std::string& path) {
    return Error("Impossible d'écrire dans " + path);
}
Error readFolderError(const std::string& path) {
    return Error("Impossible de lire le dossier " + path);
}

Error removeError(const std::string& path) {
    return Error("Impossible de supprimer le fichier " + path);
}
Error existsError(const std::string& disc) {
    return Error("Attention \"" + disc + "\" existe déjà.");
}
Error busyDiscError(const std::string& disc, const std::string& host) {
    return Error("Le disque \"" + disc + "\" est en cours de catalogage sur " + host + ".");
}
Error vanishedError() {
    return Error("Le disque a été retiré du lecteur pendant la lecture");
}

} // namespace melodex
