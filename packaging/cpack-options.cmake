# Read by cpack after CPackConfig.cmake. Each component's package takes the
# first line of its CPACK_DEBIAN_<COMPONENT>_DESCRIPTION as its summary; CPack
# would put the project's summary before it, the same for every package.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
