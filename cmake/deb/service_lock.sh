# The folder's QvHandSet as its lock file names it, for the maintainer
# scripts: make_package.sh puts this text where a script names it. Needs
# $root and $folder.

# Whether process $1 runs the folder's QvHandSet (also one an upgrade has
# replaced on disk since it started).
runs_the_service() {
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) || return 1
  [ "$exe" = "$root$folder/QvHandSet" ] ||
    [ "$exe" = "$root$folder/QvHandSet (deleted)" ]
}

# The pid of the folder's running QvHandSet, from its lock file: fails when
# none runs (a stale lock file may name a pid another program has now).
service_pid() {
  lock="$root$folder/8AF0217B-FD7F-F638-A78F-E08C91700A99.lock"
  [ -f "$lock" ] || return 1
  pid=
  read -r pid <"$lock" || true
  case "$pid" in '' | *[!0-9]*) return 1 ;; esac
  runs_the_service "$pid" || return 1
  echo "$pid"
}

# Stops the folder's running QvHandSet, if any, as systemd stops it:
# SIGTERM, up to 60 s for it to end (it closes its gateway itself), then
# SIGKILL.
stop_by_lock() {
  pid=$(service_pid) || return 0
  echo "qvhandset: stopping QvHandSet (pid $pid) of $root$folder"
  kill -TERM "$pid" 2>/dev/null || return 0
  waited=0
  while runs_the_service "$pid" && [ "$waited" -lt 60 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  if runs_the_service "$pid"; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
}
