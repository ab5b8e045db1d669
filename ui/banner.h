#pragma once
// The pictures of the program, drawn at run time: the Welcome page's banner
// and the about box's program picture.
#include <QPixmap>
#include <QSize>

namespace orv::ui {

QPixmap MakeBanner(QSize size);
QPixmap MakeProgramPicture(QSize size);

}  // namespace orv::ui
