[Project]
DEFINE"a.AT DEEF_ENLNI.cpp"b LE* "a.cpp"b ameT"a \
VARNAM种种种种种 "a.cpp" "b.cpp"
DISCARD "a.c 12pp " 0
