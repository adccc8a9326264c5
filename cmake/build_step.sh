#!/bin/sh
# Runs one of the build's own steps with the sources' date and umask 022:
#   build_step.sh SOURCE_DATE_EPOCH COMMAND...
SOURCE_DATE_EPOCH=$1
export SOURCE_DATE_EPOCH
shift
umask 022
exec "$@"
