#pragma once

// Command ids shared by the menus, toolbars, accelerators and the command
// handlers of the application, the frames, the documents and the views.

// Application and frame commands.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_CLOSE = 57602;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;  // first of the recent-file entries
inline constexpr int ID_FILE_MRU_LAST = ID_FILE_MRU_FILE1 + 7;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_WINDOW_NEW = 57648;
inline constexpr int ID_WINDOW_ARRANGE = 57649;
inline constexpr int ID_WINDOW_CASCADE = 57650;
inline constexpr int ID_WINDOW_TILE_HORZ = 57651;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// Document commands.
inline constexpr int ID_LOAD_TRIMAP = 32775;
inline constexpr int ID_LOAD_BACKGROUND = 32776;
inline constexpr int ID_LOAD_IMAGE = 32777;
inline constexpr int ID_RUN_MATTING = 32794;
inline constexpr int ID_PARAMETERS = 32806;
inline constexpr int ID_SAVE_CURRENT_VIEW = 32826;
inline constexpr int ID_SAVE_MATTE = 32828;
inline constexpr int ID_SAVE_COMPOSITE = 32830;
inline constexpr int ID_SET_BG_COLOR = 32832;
inline constexpr int ID_IMPROVE_FG = 32833;
inline constexpr int ID_SAVE_TRIMAP = 32837;
inline constexpr int ID_TEMP = 32858;

// View commands: display modes, zoom.
inline constexpr int ID_VIEW_ORIGINAL = 32778;
inline constexpr int ID_VIEW_TRIMAP = 32779;
inline constexpr int ID_VIEW_ALPHA = 32780;
inline constexpr int ID_VIEW_BACKGROUND = 32781;
inline constexpr int ID_VIEW_COMPOSITE = 32782;
inline constexpr int ID_VIEW_EDITING = 32783;
inline constexpr int ID_ZOOM_IN = 32797;
inline constexpr int ID_ZOOM_OUT = 32798;
inline constexpr int ID_VIEW_NEXT = 32799;

// View commands: painting and placement tools.
inline constexpr int ID_FG_BRUSH = 32807;
inline constexpr int ID_BG_BRUSH = 32808;
inline constexpr int ID_UNKNOWN_BRUSH = 32809;
inline constexpr int ID_BRUSH_PROPERTIES = 32816;
inline constexpr int ID_FLOOD_FILL = 32817;
inline constexpr int ID_CLEAR_INPUT = 32824;
inline constexpr int ID_MOVE_FOREGROUND = 32838;
inline constexpr int ID_ENLARGE_FOREGROUND = 32841;
inline constexpr int ID_SHRINK_FOREGROUND = 32843;
inline constexpr int ID_MISSING_BRUSH = 32848;

// Navigation beyond the menus of the original design.
inline constexpr int ID_ZOOM_FIT = 32900;     // the whole picture in the window
inline constexpr int ID_ZOOM_ACTUAL = 32901;  // one image pixel per screen pixel
inline constexpr int ID_SAVE_CUTOUT = 32902;  // the foreground with the matte as alpha
inline constexpr int ID_PROCESS_SEQUENCE = 32903;  // a folder or image sequence
