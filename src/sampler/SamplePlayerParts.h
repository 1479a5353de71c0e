// Which of the player's companion files are in the build. Until each of them
// is, the player leaves out its calls into that file; the flags go once all are.
#pragma once

#if __has_include("sampler/SamplePlayerRecording.cpp")
 #define KETTLERUN_PLAYER_RECORDING 1
#else
 #define KETTLERUN_PLAYER_RECORDING 0
#endif

#if __has_include("sampler/SamplePlayerPads.cpp")
 #define KETTLERUN_PLAYER_PADS 1
#else
 #define KETTLERUN_PLAYER_PADS 0
#endif

#if __has_include("core/InternalPluginAssets.cpp")
 #define KETTLERUN_PLAYER_ASSETS 1
#else
 #define KETTLERUN_PLAYER_ASSETS 0
#endif

#if __has_include("sampler/SamplePlayerMenus.cpp")
 #define KETTLERUN_PLAYER_STORE 1
#else
 #define KETTLERUN_PLAYER_STORE 0
#endif
