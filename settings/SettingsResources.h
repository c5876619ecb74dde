// Resource numbers of the screen-saver file shared by its .rc files and its code: the
// settings dialog (2003) and its controls, the playlist dialog (162) and its controls.
#pragma once

#define IDI_PROGRAM 100

#define IDD_SETTINGS 2003
#define IDC_EDIT_PLAYLIST 4
#define IDC_VISIT_WEBSITE 6
#define IDC_MODE_LIST 1001
#define IDC_MONITOR_LIST 1002
#define IDC_USE_DESKTOP_RES 1012
#define IDC_SHOW_BLACK_SCREENS 1013
#define IDC_VIDEO_MODE_GROUP 1014
#define IDC_MONITOR_GROUP 1015
#define IDC_ENABLE_SOUNDS 1022
#define IDC_EXIT_ON_MOUSE_MOVE 1023
#define IDC_PRODUCTS_TEXT 1027
#define IDC_ENABLE_MUSIC 1032
#define IDC_GAMMA_LABEL 1042
#define IDC_GAMMA_BAR 1043
#define IDC_MUSIC_BAR 1044
#define IDC_MUSIC_LABEL 1045
#define IDC_SOUNDS_LABEL 1046
#define IDC_SOUNDS_BAR 1047
#define IDC_ASPECT_RATIO_LIST 1058
#define IDC_WIDESCREEN_MODE 1059
#define IDC_USE_PLAYLIST 1069
#define IDC_QUALITY_BAR 1070
#define IDC_QUALITY_LABEL 1071

#define IDD_PLAYLIST 162
#define IDC_PLAYLIST_VIEW 1053
#define IDC_PLAYLIST_ADD 1054
#define IDC_PLAYLIST_REMOVE 1055
