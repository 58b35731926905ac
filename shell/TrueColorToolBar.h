#pragma once

#include <QString>
#include <QToolBar>

#include <vector>

// A toolbar whose buttons carry full-colour 24 x 24 images with a normal, a
// hot (under the mouse) and a disabled look.
class CTrueColorToolBar : public QToolBar {
    Q_OBJECT

  public:
    CTrueColorToolBar(const QString& title, QWidget* parent = nullptr);

    // Gives the actions of the toolbar, in order, the images named
    // `names[i]` (":/icons/NAME.png", "NAME-hot.png", "NAME-disabled.png");
    // an empty name is skipped. Returns false, keeping the images installed
    // so far, at the first image that cannot be loaded.
    bool attachColourImages(const std::vector<QString>& names);
};
