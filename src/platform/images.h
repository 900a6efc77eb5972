// The program's own images, drawn in code: the cursors' pictures and the pictures of toolbar
// buttons and menu items, looked up by their resource name ("Pencil.ico", "Run.icns").
#pragma once

#include <QImage>
#include <QPixmap>

#include <string>
#include <vector>

// The drawing of the named image at side × side pixels (drawn on a 32 × 32 grid), or a null
// image for a name we do not draw.
QImage BuiltInImage(const char* name, int side = 32);
// The named image: the file of that name in the installation's resources when there is one
// that loads, else our own drawing; a null pixmap when neither exists.
QPixmap ResourcePixmap(const char* name, int side = 32);
// The names of the images we draw, in name order.
std::vector<std::string> BuiltInImageNames();
