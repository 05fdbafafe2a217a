# Sourced by the scripts that take something from Debian's archive without
# installing it (scripts/mingw-libxml2.sh, scripts/qemu-i386.sh).

# quietly COMMAND [ARG]...: runs it quietly; when it fails, shows all it
# printed and what failed, and exits.
quietly() {
  local output
  output=$(mktemp)
  if ! "$@" >"$output" 2>&1; then
    cat "$output" >&2
    rm -f "$output"
    echo "${0##*/}: failed: $*" >&2
    exit 1
  fi
  rm -f "$output"
}

# private_apt FOLDER LINE...: apt with a configuration of its own: the source
# list LINE..., and the lists and cache under FOLDER, updated now. Debian's
# archive keyring authenticates what it fetches, and the machine's apt
# configuration is left as it is; apt waits for a lock that another apt
# holds, up to ten minutes. Sets apt_options, for apt-get and apt-cache.
private_apt() {
  local folder=$1
  shift
  mkdir -p "$folder/lists/partial" "$folder/cache/archives/partial"
  printf '%s\n' "$@" >"$folder/sources.list"
  apt_options=(-o "Dir::Etc::SourceList=$folder/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$folder/lists" -o "Dir::Cache=$folder/cache" -o DPkg::Lock::Timeout=600)
  quietly apt-get "${apt_options[@]}" update
}
