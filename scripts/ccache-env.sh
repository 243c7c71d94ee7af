# Sourced by the build scripts. Every clone of the repository shares one compiler cache: paths
# below the clone are hashed relative to it, the working folder not at all. The variables are
# set whether or not ccache is installed yet: on a fresh machine it arrives with the packages
# after this file is read, and the first build must already share the cache.
# The test command fills four build trees, more than ccache's default 5 GB keeps between runs,
# so an unconfigured cache is allowed 20 GB (a size set in ccache's own configuration stands).
ccache_root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ccache_root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
unset ccache_root
if [ -z "${CCACHE_MAXSIZE:-}" ] && ! { command -v ccache >/dev/null 2>&1 &&
    ! ccache -p 2>/dev/null | grep -q '^(default) max_size'; }; then
  export CCACHE_MAXSIZE=20G
fi
