# Sourced by the build scripts after setting $root. Every clone of the repository shares one
# compiler cache: paths below the clone are hashed relative to it, the working folder not at all.
# The test command fills four build trees, more than ccache's default 5 GB keeps between runs,
# so an unconfigured cache is allowed 20 GB (a size set in ccache's own configuration stands).
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  if [ -z "${CCACHE_MAXSIZE:-}" ] && ccache -p 2>/dev/null | grep -q '^(default) max_size'; then
    export CCACHE_MAXSIZE=20G
  fi
fi
