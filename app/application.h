#pragma once
// The application's set-up, shared by the program and its tests.
class QApplication;

namespace melodex {

// The style, the icon and Qt's own texts (context menus, standard buttons) in
// French.
void setUpApplication(QApplication& app);

// The images of the window (icon, arrow, check mark): they live in a static
// library's resources, which the link would otherwise drop.
void initApplicationResources();

} // namespace melodex
