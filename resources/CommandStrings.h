#pragma once

#include <QString>

// The status-bar prompt and the tooltip of a command, from the string table
// ("prompt\ntooltip"); empty strings for a command without an entry.
struct CommandStrings {
    QString prompt;
    QString tooltip;
};
CommandStrings commandStrings(int id);

// Fixed texts of the window application.
namespace ui_text {
inline const char* const kAppName = "Quillfen";
inline const char* const kReady = "Ready";
inline const char* const kSizePane = "W=N/A ,H= N/A ";
inline const char* const kPixelPane = "         (X,Y) : (R,G,B)        ";
inline const char* const kTimePane = "Porc. time: N/A  sec.";
inline const char* const kProjectFileFilter = "Quillfen Files (*.qfp)|*.qfp||";
inline const char* const kImageFilter = "Image files(*.bmp;*.jpg;*.png;*.tiff)|*.bmp;*.jpg;*.png;*.tiff||";
inline const char* const kCutoutFilter =
    "Images with transparency(*.png;*.tif;*.tiff;*.webp)|*.png;*.tif;*.tiff;*.webp||";
inline const char* const kGreyFilter =
    "Grayscale Image files(*.bmp;*.jpg;*.png;*.tiff)|*.bmp;*.jpg;*.png;*.tiff||";
}  // namespace ui_text
