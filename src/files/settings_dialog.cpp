#include "files/settings_dialog.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "files/file_browse.h"
#include "platform/controls/controls.h"
#include "platform/controls/dialog.h"
#include "platform/controls/list_helpers.h"
#include "platform/core/file.h"
#include "platform/core/message_box.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"
#include "resources/dialog_templates.h"

namespace {

constexpr const char* CAPTION = SETTINGS_DIALOG_CAPTION;
constexpr const char* GENERAL = "GENERAL";
constexpr const char* KEY_PATH = "Settings Path";
constexpr const char* KEY_FILE = "Settings File";
constexpr const char* KEY_EXTENSION = "Settings Extension";

constexpr const char* TEXT_NO_FILE = "File Does Not Exist.\r\nUse 'NEW' To Create A File Of This Name";
constexpr const char* TEXT_EXISTS = "File Already Exists";
constexpr const char* TEXT_CREATE_ERROR = "File Creation Error";

// A path and a name of up to 259 characters each, joined without cutting: a cut join would
// name another file.
constexpr size_t JOINED_CHARS = 2 * MAX_PATH_CHARS;

enum : int {
    ID_CLOSE = 103,
    ID_OPEN = 1006,
    ID_SAVE = 1007,
    ID_FILTER = 1008,
    ID_NEW = 1009,
    ID_SAVE_AS = 1010,
};

// current is derived from path and file, so UpdateCurrent must follow a change to either. A file
// chosen but not yet loaded or saved is kept in a Choice instead.
struct SettingsDialogState {
    WindowHandle window;
    bool initialised;
    SettingsOperations operations;
    char iniPath[MAX_PATH_CHARS];
    char path[MAX_PATH_CHARS];       // directory of the current file
    char file[MAX_PATH_CHARS];       // name of the current file
    char extension[MAX_PATH_CHARS];
    char current[JOINED_CHARS];      // path joined to file
};

SettingsDialogState g_settings;

// out must hold MAX_PATH_CHARS. Longer text is cut and null gives an empty string; text must not
// overlap out, which snprintf does not allow.
void Copy(char* out, const char* text) {
    std::snprintf(out, MAX_PATH_CHARS, "%s", text ? text : "");
}

void Say(WindowHandle dialog, const char* text) { MessageBoxShow(dialog, text, CAPTION, MB_OK_ONLY); }

BrowseContext Browsing() { return {g_settings.extension, CAPTION}; }

// The longest join just fits: 259 characters, a separator, 259 more and the terminator make 520,
// the size of current.
void UpdateCurrent() { PathJoin(g_settings.current, g_settings.path, g_settings.file, sizeof g_settings.current); }

bool CurrentExists() { return g_settings.current[0] != '\0' && FileExists(g_settings.current); }

void SetTitle(WindowHandle dialog) {
    char title[JOINED_CHARS + 32];
    std::snprintf(title, sizeof title, "Settings File < %s >", g_settings.current);
    WindowSetText(dialog, title);
}

void Run(int (*operation)(const char*), const char* file) {
    if (operation) operation(file);
}

// 1 when the file holds the settings; else 0 and why in *problem (the file is unchanged:
// it is written whole beside itself and renamed over).
int SaveInto(const char* file, std::string* problem) {
    const SettingsOperations& o = g_settings.operations;
    ProfileWriteScope once(file);  // the three saves write the file once
    Run(o.controlsSave, file);
    Run(o.switchesSave, file);
    Run(o.eqSave, file);
    if (once.Commit()) return 1;
    *problem = once.Problem();
    return 0;
}

std::string NotSavedText(const char* file, const std::string& problem, const char* after) {
    return std::string("The Settings Could Not Be Saved Into\r\n") + file + "\r\n(" + problem + ")." + after;
}

// Says so and returns 0 when the settings could not be saved into the file.
int SaveOrSay(WindowHandle dialog, const char* file, const char* after) {
    std::string problem;
    if (SaveInto(file, &problem)) return 1;
    Say(dialog, NotSavedText(file, problem, after).c_str());
    return 0;
}

// "" when the file can be loaded (or is not there), else why not.
std::string LoadProblem(const char* file) {
    std::string problem;
    ProfileReadable(file, &problem);
    return problem;
}

void LoadFrom(const char* file) {
    const SettingsOperations& o = g_settings.operations;
    const ProfileReadScope once(file);  // the three loads read the file once
    Run(o.controlsLoad, file);
    Run(o.switchesLoad, file);
    Run(o.eqLoad, file);
}

// The current file is saved into first by Open and New, when it is there. 0 after a
// message when it could not be: the command then stops, so nothing is loaded over them.
int SaveCurrentIfPresent(WindowHandle dialog, const char* after) {
    return CurrentExists() ? SaveOrSay(dialog, g_settings.current, after) : 1;
}

constexpr const char* AFTER_SAVE = "\r\nUse 'SAVE AS' To Keep Them In Another File.";
constexpr const char* AFTER_STOPPED = "\r\nNothing Else Was Done; Use 'SAVE AS' To Keep Them In Another File.";

void MakeCurrent(WindowHandle dialog, const char* path, const char* name) {
    Copy(g_settings.path, path);
    Copy(g_settings.file, name);
    UpdateCurrent();
    SetTitle(dialog);
}

void Hide(WindowHandle dialog) { WindowShow(dialog, SHOW_HIDE); }

// The dialog's choice: the path box and the name with the settings extension, shown again.
struct Choice {
    char path[MAX_PATH_CHARS];
    char name[MAX_PATH_CHARS];
    char file[JOINED_CHARS];
};

// The name with its forced extension goes back into the box, so the user sees the name really
// used. g_settings is not touched, so a refused choice leaves the current file as it was.
Choice ReadChoice(WindowHandle dialog) {
    Choice c;
    BrowseItemText(dialog, BROWSE_PATH, c.path);
    BrowseItemText(dialog, BROWSE_NAME, c.name);
    ForceExtension(c.name, g_settings.extension, sizeof c.name);
    DialogSetItemText(dialog, BROWSE_NAME, c.name);
    PathJoin(c.file, c.path, c.name, sizeof c.file);
    return c;
}

void OnInit(WindowHandle dialog) {
    SettingsDialogState& g = g_settings;
    WindowSetPosition(dialog, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
    ProfileGetString(GENERAL, KEY_PATH, "", g.path, sizeof g.path, g.iniPath);
    ProfileGetString(GENERAL, KEY_FILE, "", g.file, sizeof g.file, g.iniPath);
    ProfileGetString(GENERAL, KEY_EXTENSION, SETTINGS_DEFAULT_EXTENSION, g.extension, sizeof g.extension, g.iniPath);
    if (!DirectoryExists(g.path)) g.path[0] = '\0';
    UpdateCurrent();
    if (CurrentExists()) {
        // Once, at start: a file that cannot be read whole leaves every setting at its default.
        const std::string problem = LoadProblem(g.current);
        if (!problem.empty())
            Say(dialog, (std::string("The Settings File\r\n") + g.current + "\r\nCannot Be Loaded (" + problem +
                         ").\r\nThe Settings Start From Their Defaults.")
                            .c_str());
        LoadFrom(g.current);
    } else {
        g.path[0] = g.file[0] = '\0';
        UpdateCurrent();
        if (g.operations.eqSelectSection) g.operations.eqSelectSection(-1);
    }
    SetTitle(dialog);
    // Shown absolute, so that Up climbs from where the program stands ("." has no parent).
    char shown[MAX_PATH_CHARS];
    PathAbsolute(shown, g.path, sizeof shown);
    FillFileList(DialogGetItem(dialog, BROWSE_FILES), shown, g.extension, CAPTION);
    FillDirectoryList(DialogGetItem(dialog, BROWSE_DIRECTORIES), shown, CAPTION);
    DialogSetItemText(dialog, BROWSE_PATH, shown);
    DialogSetItemText(dialog, BROWSE_NAME, g.file);
    g.initialised = true;
}

void OnOpen(WindowHandle dialog) {
    if (!SaveCurrentIfPresent(dialog, AFTER_STOPPED)) return;
    const Choice c = ReadChoice(dialog);
    if (!FileExists(c.file)) {
        Say(dialog, TEXT_NO_FILE);
        return;
    }
    if (const std::string problem = LoadProblem(c.file); !problem.empty()) {
        Say(dialog, (std::string("The Settings File\r\n") + c.file + "\r\nCannot Be Opened (" + problem + ").").c_str());
        return;
    }
    LoadFrom(c.file);
    MakeCurrent(dialog, c.path, c.name);
    Hide(dialog);
}

void OnSave(WindowHandle dialog) {
    if (SaveCurrentIfPresent(dialog, AFTER_SAVE)) Hide(dialog);
}

// New and Save As: the chosen file is created only when there is none of that name.
void CreateAndSave(WindowHandle dialog) {
    const Choice c = ReadChoice(dialog);
    FileHandle created = nullptr;
    if (FileCreate(c.file, FILE_CREATE_NEW, &created) != FILE_OK) {
        Say(dialog, FileExists(c.file) ? TEXT_EXISTS : TEXT_CREATE_ERROR);
        return;
    }
    FileClose(created);
    if (!SaveOrSay(dialog, c.file, "")) {
        unlink(c.file);  // made empty just now by this command
        return;
    }
    MakeCurrent(dialog, c.path, c.name);
    FillFileList(DialogGetItem(dialog, BROWSE_FILES), c.path, g_settings.extension, CAPTION);
    Hide(dialog);
}

void OnFilter(WindowHandle dialog) {
    // The filter dialog edits g_settings.extension in place, and Browsing() points at that same
    // buffer, so the refill already lists by the new extension.
    if (BrowseFilterRun(&DIALOG_TEMPLATE_112, dialog, g_settings.extension, CAPTION, true) == DIALOG_OK)
        BrowseRefillFiles(dialog, Browsing());
}

intptr_t SettingsProcedure(WindowHandle dialog, unsigned message, uintptr_t wparam, intptr_t) {
    switch (message) {
        case MSG_DIALOG_INIT:
            g_settings.window = dialog;
            OnInit(dialog);
            return 1;
        case MSG_ACTIVATE:
            // A tool window: top-most whenever it gains the focus.
            if (wparam) WindowSetPosition(dialog, PositionTopMost(), 0, 0, 0, 0, POSITION_NO_MOVE | POSITION_NO_SIZE);
            return 0;
        case MSG_CLOSE:
            Hide(dialog);
            return 1;
        case MSG_DESTROY:
            g_settings.window = nullptr;
            return 0;
        case MSG_COMMAND: break;
        default: return 0;
    }
    const int id = static_cast<int>(CommandId(wparam));
    if (BrowseCommand(dialog, id, CommandCode(wparam), Browsing())) return 1;
    switch (id) {
        case ID_OPEN: OnOpen(dialog); break;
        case ID_SAVE: OnSave(dialog); break;
        case ID_NEW:
            if (SaveCurrentIfPresent(dialog, AFTER_STOPPED)) CreateAndSave(dialog);
            break;
        case ID_SAVE_AS: CreateAndSave(dialog); break;
        case ID_FILTER: OnFilter(dialog); break;
        case ID_CLOSE: Hide(dialog); break;
        default: break;  // everything else is ignored
    }
    return 1;
}

}  // namespace

WindowHandle SettingsDialogCreate(WindowHandle mainWindow, const char* iniPath,
                                  const SettingsOperations* operations) {
    SettingsDialogState& g = g_settings;
    // State, operations and iniPath must be set before the dialog is created, because
    // MSG_DIALOG_INIT runs OnInit inside that call and OnInit uses them.
    g = SettingsDialogState{};
    if (operations) g.operations = *operations;
    Copy(g.iniPath, iniPath);
    Copy(g.extension, SETTINGS_DEFAULT_EXTENSION);
    return DialogCreateModeless(&DIALOG_TEMPLATE_109, mainWindow, SettingsProcedure, 0);
}

namespace {

// Beside the program INI: "NAME.unsaved", or "NAME.unsaved.2" .. ".99" when that is taken
// (an earlier one is never written over). "" when every name is taken.
std::string RecoveryPath() {
    const std::string ini = g_settings.iniPath;
    const size_t slash = ini.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : ini.substr(0, slash + 1);
    const std::string base = directory + g_settings.file + ".unsaved";
    for (int n = 1; n < 100; ++n) {
        const std::string candidate = n == 1 ? base : base + "." + std::to_string(n);
        if (access(candidate.c_str(), F_OK) != 0) return candidate;
    }
    return "";
}

}  // namespace

int SettingsDialogSaveAtExit(std::string* message) {
    SettingsDialogState& g = g_settings;
    if (!g.initialised) return 1;
    ProfileWriteString(GENERAL, KEY_PATH, g.path, g.iniPath);
    ProfileWriteString(GENERAL, KEY_FILE, g.file, g.iniPath);
    ProfileWriteString(GENERAL, KEY_EXTENSION, g.extension, g.iniPath);
    // Not tested for existence: a file removed from outside is made again.
    std::string problem;
    if (g.current[0] == '\0' || SaveInto(g.current, &problem)) return 1;
    // Kept beside the program INI instead, so that nothing is lost.
    const std::string recovery = RecoveryPath();
    std::string recoveryProblem = "no free name";
    std::string text = std::string("The Settings Could Not Be Saved Into\r\n") + g.current + "\r\n(" + problem + ").";
    if (!recovery.empty() && SaveInto(recovery.c_str(), &recoveryProblem))
        text += "\r\nThey Are Kept In\r\n" + recovery;
    else
        text += "\r\nNor Could They Be Kept In\r\n" +
                (recovery.empty() ? g.file + std::string(".unsaved") : recovery) + "\r\n(" + recoveryProblem +
                "): They Are Lost.";
    if (message) *message = text;
    return 0;
}

// Returns the live buffer, whose text changes when another file becomes current; copy it to keep
// it.
const char* SettingsDialogCurrentFile() { return g_settings.current; }
