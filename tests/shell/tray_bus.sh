# Sourced by the tray scripts: reaching a process's tray menu over the session bus.
# tray_menu_find PID: sets tray_menu_owner and tray_menu_layout when the menu of
# that process answers; fails otherwise. A connection that does not answer at
# all (not every connection of a GTK program serves calls) is not asked again.
tray_menu_path=/org/ayatana/NotificationItem/tavik_tray/Menu
tray_menu_silent=" "
tray_menu_find() {
  local n owner out
  # Newest connections first: the menu's is among the last a process opens.
  for n in $(gdbus call --session --dest org.freedesktop.DBus --object-path / \
               --method org.freedesktop.DBus.ListNames | grep -o "':1\.[0-9]*'" | tr -d "'" |
               sort -t. -k2 -rn); do
    owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path / \
              --method org.freedesktop.DBus.GetConnectionUnixProcessID "$n" 2>/dev/null || true)
    [[ "$owner" == *"$1,"* && "$tray_menu_silent" != *" $n "* ]] || continue
    if out=$(timeout 0.5 gdbus call --session --dest "$n" --object-path "$tray_menu_path" \
               --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' 2>&1); then
      tray_menu_layout=$out
      tray_menu_owner=$n
      return 0
    fi
    [[ "$out" == *Error* ]] || tray_menu_silent+="$n "  # no answer within the limit
  done
  return 1
}
