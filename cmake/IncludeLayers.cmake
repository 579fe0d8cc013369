# The layers of the code: what each folder may include (read by
# cmake/CheckIncludeGraph.cmake; the test IncludeGraph.* runs it). A rule
# FOLDER>A,B lets the files of FOLDER include those of A and B; every folder
# has one, and a new folder gets its rule here.
#
# The arrows point one way: the program (shell over its actions over core)
# stands on the emulated PC and the engine; the host on the emulated PC; the
# tools and the Python module on the detection library, the engine and the
# host's audio part only; everything on base.

# Where the sources are, and the build's include folders in the compiler's
# order (after the including file's own folder): src/ for every target, the
# tools' folder for what links the tools' common part, the Python module's
# own folder, and the top for the benchmarks.
set(LAYER_TREES src tools python/module bench fuzz)
set(LAYER_INCLUDE_ROOTS src tools python/module .)

set(LAYER_RULES
  # Beneath everything.
  "base>"
  "build_info>base"
  # The emulated PC and the engine: nothing of ours but base.
  "platform>base"
  "engine>base"
  "detect>engine,base"
  # The second method beside the program's: the detection library's types, and FFTW
  # and libsoxr, which are no folders of ours.
  "detect/spectrum>detect,engine,base"
  # The program: core, its actions, the shell at the top.
  "core>platform,engine,base"
  "audio>core,platform,engine,base"
  "patterns>audio,core,platform,engine,base"
  "monitor>audio,core,platform,engine,base"
  "perftest>core,platform,engine,base"
  "comparison>audio,patterns,perftest,core,platform,engine,base"
  "shell>audio,patterns,monitor,perftest,comparison,core,platform,engine,base"
  # The host: the real machine behind the emulated PC. Its audio part uses
  # nothing of the PC, so that the tools can link it alone.
  "command_line>build_info,base"
  "host/audio>engine,base"
  "host/display>platform,base"
  "host/terminal>host/display,platform,base"
  "host/window>host/display,platform,base"
  "host/machine>host/audio,host/display,host/terminal,host/window,platform,engine,command_line,build_info,base"
  # The executable: the machine's command line and the program on top.
  "src>shell,host/machine,command_line,build_info,base"
  # The tools: each uses the tools' common part, none another tool; the scanner
# and the pattern maker draw their pictures with the tools' plot part.
  "tools/common>detect,engine,host/audio,command_line,build_info,base"
  "tools/plot>tools/common,detect,engine,command_line,base"
  "tools/scan>tools/plot,tools/common,detect,engine,host/audio,command_line,build_info,base"
  "tools/pattern>tools/plot,tools/common,detect,engine,host/audio,command_line,build_info,base"
  "tools/listen>tools/common,detect,engine,host/audio,command_line,build_info,base"
  "python/module>tools/common,detect,engine,host/audio,command_line,build_info,base"
  # Benchmarks and fuzz targets, over what they measure or feed.
  "bench>detect,detect/spectrum,engine,platform,base"
  "fuzz>tools/common,host/machine,host/audio,platform,detect,engine,base")
