#!/usr/bin/env bash
# The desktop entry as a user's desktop meets it: `cmake --install` puts the program, its
# icon and an entry that names both and handles "quorvella:" addresses; scripts/run's
# registration makes the development build this user's handler and replaces itself.
#
#   desktop_entry_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/quorvella.desktop"
[ -x "$prefix/bin/quorvella" ] || fail "no program in bin"
[ -f "$prefix/share/icons/hicolor/scalable/apps/quorvella.svg" ] || fail "no icon"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Exec=quorvella %u' "$entry" || fail "the entry does not start the installed program with the address"
grep -qx 'Icon=quorvella' "$entry" || fail "the entry does not name the icon"
grep -qx 'MimeType=x-scheme-handler/quorvella;' "$entry" || fail "the entry does not handle quorvella: addresses"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (scripts/bootstrap installs it)"
validation="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate refuses the entry: $validation"
[ -z "$validation" ] || fail "desktop-file-validate warns: $validation"

# GIO, which GNOME and the browsers ask, finds the installed program as the handler with
# nothing but the installed prefix among the data folders (and its program on the path, as
# GIO takes no entry whose program it cannot find).
command -v gio >/dev/null || fail "gio is missing (scripts/bootstrap installs it)"
handlers="$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CURRENT_DESKTOP HOME="$work/gio-home" \
    XDG_DATA_DIRS="$prefix/share" PATH="$prefix/bin:$PATH" gio mime x-scheme-handler/quorvella 2>&1)"
grep -q '^Default application for .x-scheme-handler/quorvella.: quorvella.desktop$' <<<"$handlers" \
    || fail "GIO names no handler: $handlers"

# The registration, in a home of its own, for a program whose path needs quoting: the entry
# names it through a link whose path needs none. The program notes the address it was given.
export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
program="$work/a build \$dir/quorvella"
mkdir -p "$(dirname "$program")" "$HOME"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "$HOME/opened"\n' > "$program"
chmod +x "$program"
for run in 1 2; do
    "$source/scripts/register-url-handler" "$program"
done
handler="$(xdg-mime query default x-scheme-handler/quorvella)"
[ "$handler" = quorvella-dev.desktop ] || fail "the handler is '$handler'"
dev="$HOME/.local/share/applications/quorvella-dev.desktop"
link="$HOME/.local/share/quorvella-dev/quorvella"
grep -qxF "Exec=$link %u" "$dev" || fail "Exec: $(grep Exec "$dev")"
# Without it the desktop gives the program no activation, and the running instance's window
# stays behind the browser.
grep -qx 'StartupNotify=true' "$dev" || fail "the entry does not ask for startup notification"
[ "$(readlink "$link")" = "$program" ] || fail "the link names '$(readlink "$link")'"
# Besides the entry, only the folder's MIME cache (update-desktop-database's).
[ "$(ls -A "$HOME/.local/share/applications" | grep -vx mimeinfo.cache)" = quorvella-dev.desktop ] \
    || fail "leftovers: $(ls -A "$HOME/.local/share/applications")"

# xdg-open as it runs outside GNOME and KDE (no desktop named, its generic handler) hands
# the browser's callback to the registered program.
address='quorvella://auth/callback?token=abc'
DISPLAY="${DISPLAY:-:0}" xdg-open "$address" || fail "xdg-open could not run the registered program (exit $?)"
[ "$(cat "$HOME/opened" 2>/dev/null)" = "$address" ] || fail "the program got '$(cat "$HOME/opened" 2>/dev/null)'"

# The next run names another build: the entry is replaced, not added to.
other="$work/other/quorvella"
mkdir -p "$(dirname "$other")"
cp "$program" "$other"
"$source/scripts/register-url-handler" "$other"
grep -qxF "Exec=$other %u" "$dev" || fail "not replaced: $(grep Exec "$dev")"
[ "$(xdg-mime query default x-scheme-handler/quorvella)" = quorvella-dev.desktop ] || fail "handler lost"
echo "desktop entry and registration: ok"
