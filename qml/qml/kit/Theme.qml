pragma Singleton
import QtQuick

// Colour tokens, transition time and the shared metrics. Every colour is a
// light/dark pair picked by `dark`, which follows the system appearance
// while the program runs, so screens that bind through these tokens re-theme
// at once when the system switches.
QtObject {
    id: theme

    // The platform's colour-scheme hint is not reliable on this Qt version,
    // so the scheme is read from the lightness of the system palette's window
    // colour; the palette object reports every live change of the system
    // palette, and the bindings below follow it.
    readonly property SystemPalette systemPalette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool dark: systemPalette.window.hslLightness < 0.5

    // Surfaces
    readonly property color paneBg: dark ? "#1e1f22" : "#fafafa"
    readonly property color headerBg: dark ? "#2b2d30" : "#ececec"
    readonly property color inputBg: dark ? "#262729" : "#f0f0f0"
    readonly property color border: dark ? "#3a3d41" : "#dddddd"
    readonly property color divider: dark ? "#34363a" : "#ececec"
    // Text
    readonly property color text: dark ? "#e6e6e6" : "#1d1d1d"
    readonly property color bodyText: dark ? "#c9ccd1" : "#5f6368"
    readonly property color dimText: dark ? "#9aa0a6" : "#888888"
    // Interaction
    readonly property color hover: dark ? "#2f3136" : "#f0f3ff"
    readonly property color activeRow: dark ? "#314a6e" : "#d4e2f5"
    // Chat bubbles
    readonly property color bubbleUser: dark ? "#2b3a55" : "#dee5ff"
    readonly property color bubbleAssistant: dark ? "#26272b" : "#ffffff"
    // Accents
    readonly property color accent: dark ? "#7aa7ff" : "#1565c0"
    readonly property color danger: dark ? "#ff6b6b" : "#c62828"
    readonly property color heading: dark ? "#9ab8ff" : "#1a237e"
    // Dialog chrome
    readonly property color dialogBg: dark ? "#232529" : "#ffffff"
    readonly property color overlayDim: dark ? "#99000000" : "#59000000"
    readonly property color dialogShadow: dark ? "#66000000" : "#26000000"
    readonly property color cardBg: dark ? "#282a2f" : "#f6f7f9"
    // Dialog form fields
    readonly property color fieldBg: dark ? "#1c1d20" : "#f7f8fa"
    readonly property color fieldBorder: dark ? "#44474d" : "#d7dade"
    readonly property color focusRing: Qt.rgba(accent.r, accent.g, accent.b, dark ? 0.35 : 0.22)
    // Buttons
    readonly property color primaryBg: dark ? "#1180dc" : "#0078d4"
    readonly property color primaryHover: dark ? "#2b8fe4" : "#106ebe"
    readonly property color primaryPressed: dark ? "#0d67b5" : "#005a9e"
    readonly property color onPrimary: "#ffffff"
    // Bound at completion: this Qt version reads an initializer of a
    // property named "on" + another property's name as a signal handler.
    property color onAccent
    readonly property color accentHover: dark ? "#8db4ff" : "#1a70d6"
    readonly property color accentPressed: dark ? "#6b95e8" : "#11529c"
    readonly property color buttonBg: dark ? "#2d2f34" : "#f2f3f5"
    readonly property color buttonHover: dark ? "#36393f" : "#e9ebef"
    readonly property color buttonPressed: dark ? "#3d4148" : "#dee1e6"
    // Selected text
    readonly property color selection: Qt.rgba(accent.r, accent.g, accent.b, 0.45)
    // Status
    readonly property color success: dark ? "#7bc67e" : "#2e7d32"

    // Length of the small hover, press and open/close transitions. Start-up
    // sets it to 0 for a run that draws in software for a remote desktop.
    property int animMs: 120

    Component.onCompleted: onAccent = Qt.binding(() => dark ? "#10131a" : "#ffffff")

    // Metrics
    readonly property int radiusL: 12
    readonly property int radiusM: 8
    readonly property int radiusS: 6
    readonly property int spaceXs: 4
    readonly property int spaceS: 8
    readonly property int spaceM: 12
    readonly property int spaceL: 16
    readonly property int spaceXl: 24
    readonly property int controlH: 32
    readonly property int dialogPadding: 20
}
