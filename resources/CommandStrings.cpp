/*
 * Maps a command id to its two user-facing texts. A fixed table holds one "prompt\ntooltip" string
 * per id, and commandStrings looks the id up and splits that string at its first newline. The
 * table is a function-local static, built once on the first call; every later call only searches
 * it.
 */
#include "resources/CommandStrings.h"

#include <map>

#include "resources/CommandIds.h"

// Returns an empty prompt and tooltip for an id not in the table, so callers can test for empty
// text and use their own, as CMainFrame::makeAction does with the tooltip.
CommandStrings commandStrings(int id) {
    // The string table: "prompt\ntooltip" by command id.
    static const std::map<int, const char*> table = {
        {ID_FILE_NEW, "Create a new document\nNew"},
        {ID_FILE_OPEN, "Open an existing project\nOpen"},
        {ID_FILE_CLOSE, "Close the active document\nClose"},
        {ID_FILE_SAVE, "Save the active project\nSave"},
        {ID_FILE_SAVE_AS, "Save the active project with a new name\nSave As"},
        {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
        {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
        {ID_EDIT_UNDO, "Undo the last action\nUndo"},
        {ID_WINDOW_NEW, "Open another window for the active document\nNew Window"},
        {ID_WINDOW_ARRANGE, "Arrange icons at the bottom of the window\nArrange Icons"},
        {ID_WINDOW_CASCADE, "Arrange windows so they overlap\nCascade Windows"},
        {ID_WINDOW_TILE_HORZ, "Arrange windows as non-overlapping tiles\nTile Windows"},
        {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
        {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
        {ID_LOAD_IMAGE, "Load the input image\nLoad Image"},
        {ID_LOAD_TRIMAP, "Load a trimap for the input image\nLoad Trimap"},
        {ID_LOAD_BACKGROUND, "Load a new background image\nLoad Background"},
        {ID_RUN_MATTING, "Compute the matte\nCompute the matte"},
        {ID_PARAMETERS, "Set parameters\nSet parameters"},
        {ID_SAVE_CURRENT_VIEW, "Save the image shown in the view\nSave Current View"},
        {ID_SAVE_MATTE, "Save the alpha matte\nSave Matte"},
        {ID_SAVE_COMPOSITE, "Save the composite\nSave Composite"},
        {ID_PROCESS_SEQUENCE, "Matte every image of a folder or a sequence\nProcess Sequence"},
        {ID_SAVE_CUTOUT, "Save the foreground with the matte as its transparency\nSave Cut-out"},
        {ID_SAVE_TRIMAP, "Save the trimap\nSave Trimap"},
        {ID_SET_BG_COLOR, "Set the solid background colour\nSet Bg Color"},
        {ID_IMPROVE_FG, "Improve the foreground colours\nImprove Fg"},
        {ID_VIEW_ORIGINAL, "Show the input image\nOriginal Image"},
        {ID_VIEW_BACKGROUND, "Show the background image\nBackground Image"},
        {ID_VIEW_TRIMAP, "Show the trimap\nTrimap"},
        {ID_VIEW_ALPHA, "Show the alpha matte\nAlpha Matte"},
        {ID_VIEW_COMPOSITE, "Show the composite\nComposite"},
        {ID_VIEW_EDITING, "Show the current editing\nCurrent Editing"},
        {ID_VIEW_NEXT, "Show the next image\nNext"},
        {ID_ZOOM_IN, "Zoom in\nZoom in"},
        {ID_ZOOM_OUT, "Zoom out\nZoom out"},
        {ID_ZOOM_FIT, "Show the whole picture in the window\nZoom to fit"},
        {ID_ZOOM_ACTUAL, "Show the picture at its own size\nActual size"},
        {ID_FG_BRUSH, "Set brush to mark foreground\nSet brush to mark foreground"},
        {ID_BG_BRUSH, "Set brush to mark background\nSet brush to mark background"},
        {ID_UNKNOWN_BRUSH, "Set brush to mark unknown region\nSet brush to mark unknown region"},
        {ID_MISSING_BRUSH, "Set brush to mark missing regions\nSet brush to mark missing regions"},
        {ID_BRUSH_PROPERTIES, "Set brush properties\nSet brush properties"},
        {ID_FLOOD_FILL, "Flood fill region using current brush\nFlood fill region using current brush"},
        {ID_CLEAR_INPUT, "Clear all user input\nClear all user input"},
        {ID_MOVE_FOREGROUND,
         "Move and resize foreground object to create a better composite\nMove and resize "
         "foreground object to create a better composite"},
        {ID_ENLARGE_FOREGROUND, "Enlarge the foreground\nEnlarge foreground"},
        {ID_SHRINK_FOREGROUND, "Shrink the foreground\nShrink foreground"},
    };
    // The table is a std::map filled from an initializer list, so an id listed twice keeps only
    // its first text.
    const auto it = table.find(id);
    if (it == table.end()) return {};
    // The text is decoded from UTF-8 before the split, so the index found counts characters, not
    // bytes.
    const QString text = QString::fromUtf8(it->second);
    // For "Zoom in\nZoom in" the newline is at 7, which gives prompt "Zoom in" and tooltip "Zoom
    // in". With no newline, indexOf gives -1; left(-1) and mid(0) both return the whole text, so
    // both parts would be the full string.
    const qsizetype split = text.indexOf('\n');
    return {text.left(split), text.mid(split + 1)};
}
