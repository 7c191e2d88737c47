# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the scripts that play the terminal device in tmux panes (after $WORK is made):
# a tmux server of the script's own, so that runs side by side never share one, with no
# status line and no history, and no user configuration.
#
# start_tmux NAME: the server's socket is boppler-NAME-test-PID; call stop_tmux from the
#   script's exit trap.
# tmux_ ARGS...: tmux against that server, in UTF-8 whatever the locale.
# capture PANE: the pane's text with its colours, into $WORK/PANE.screen.
start_tmux() {
    SOCKET=boppler-$1-test-$$
    printf 'set -g status off\nset -g history-limit 0\n' >"$WORK/tmux.conf"
}
stop_tmux() { tmux -L "$SOCKET" kill-server >/dev/null 2>&1; }
tmux_() { tmux -u -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }
capture() { tmux_ capture-pane -t "$1" -e -p -N >"$WORK/$1.screen"; }
