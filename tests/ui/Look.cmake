# Tests of the look that are not GoogleTest cases, and the snapshot folder.
# Included from tests/CMakeLists.txt.

# The configure's font step, run as a script without npm.
add_test(NAME FontsStep.ReusesVerifiedAndRejectsChangedFonts
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/formats/fonts-step-test.sh" "${CMAKE_COMMAND}"
        "${PROJECT_SOURCE_DIR}/src/formats/Fonts.cmake" "${KETTLERUN_FONTS_DIR}")
set_tests_properties(FontsStep.ReusesVerifiedAndRejectsChangedFonts PROPERTIES
    PASS_REGULAR_EXPRESSION "PASS" FAIL_REGULAR_EXPRESSION "FAIL:")

# Snapshots of the views stay with the build for a person to look at; each
# test runs with its own home, so the folder is fixed at build time.
set(KETTLERUN_SNAPSHOT_DIR "${CMAKE_BINARY_DIR}/snapshots")
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/ui/Snapshot.cpp" PROPERTIES
    COMPILE_DEFINITIONS "KETTLERUN_SNAPSHOT_DIR=\"${KETTLERUN_SNAPSHOT_DIR}\"")

# Tests that need the display's keyboard focus take turns: parallel tests
# share one X server, and a window that takes the focus takes it from the others.
# Tests that click focusable views, move the display's own pointer or type
# through it take turns too.
set(KETTLERUN_KEYBOARD_FOCUS_TESTS
    ColorShifterTest.LayoutAndUntouchedScheme
    ColorShifterTest.BrightnessDragReseedsAndRedrawsTheWindow
    ColorShifterTest.StaysWhileFocusedInsideAndGoesOnceFocusLeaves
    Snapshot.ThemePanel
    TH_SliderTypedValue.CtrlPressOpensTheEditorAndARatioTakesTheTypedNumber
    TH_SliderGestures.RightPressOnAnEnabledSliderOpensTheMenu
    NameAndValueLabel.KeepsTheTypedTextWhileItsEditorIsOpen
    TH_ButtonTest.RightPressOpensTheLearnMenuAndChangesNothing
    TH_IconComboBoxTest.MenuSelectsAnotherItemAndIgnoresTheSameOrADismissal
    TH_IconComboBoxTest.AResultForADeletedBoxIsDropped
    PresetBoxFixture.ShownMenuItemHeightFollowsTheBoxHeight
    CrossfadeEditor.ThumbsSetTheCurrentRangeOnlyWhileTheMouseIsHeld
    CrossfadeEditor.LearnAddsAMappingOnlyForControllersAndNotes
    CrossfadeEditor.ClickOnAMappingRowSwitchesItsFineFlag
    ParameterEditor.OutlivingItsParameterEditsNothing
    TH_SliderEditParameter.LastItemOpensTheParameterEditorOnAnOverlay
    ScreenTest.PressOnDimmedAreaClosesAndPressInsidePanelDoesNot
    SettingsWindowTest.CloseButtonClosesPanelAndOverlay
    SettingsWindowTest.DesktopButtonMovesThePanelOutAndDeletesTheOverlayOnce
    SettingsWindowTest.TitleBarPressTakesThePanelOutAndDragsIt
    KeyboardTest.KeyPositionsFollowTheKeyTables
    KeyboardTest.ClickDepthGivesTheVelocity
    KeyboardTest.TwoPointersOnOneKeyReleaseItWhenTheLastLeaves
    KeyboardTest.NoteFromAnotherThreadIsDrawnAfterTheStateCheck
    KeyboardTest.ScrollButtonsMoveByOctaves
    KeyboardTest.KeyNamesOnlyOnWideCs
    KeyboardKeysTest.TypedKeyPlaysTheMappedNoteWithoutModifiers
    KeyboardKeysTest.LosingFocusReleasesKeyAndMouseNotes
    FingerprintBoxTest.EnableShowsUnderTheMouseAndTogglesThePad
    FFT_Frame_RowTest.TheHoverRingFollowsThePointerAndGoesWhenItLeaves
    WaveformViewerTest.DraggingAMarkerMovesItsCueAndDeleteClearsItWithoutShift
    WaveformViewerTest.ScrubbingAheadSetsTheSpeedOrJumpsAndReleaseRestoresIt
    WaveformViewerTest.AReleaseOnAStoppedPadStartsAndEndsANoteAtTheReleasedSample
    WaveformViewerTest.WithoutAPlayerTheHandlersDoNothing
    WaveformViewerDropTest.TheLoadButtonOnALoadedPadClearsIt
    WaveNavigatorTest.DragsKeepTheRangeWithinItsBoundsAndCentreItOnTheMouse
    WaveNavigatorTest.EveryDragStepSendsOneChangeMessageThatMovesTheViewersRange
    PlayModeToggleTest.ClicksStepTheModeByTheClipsLength
    PlayModeToggleTest.TrackModeStaysButIsAnnounced
    PlayModeToggleTest.ARebindMovesTheClicksToTheOtherPlayer
    PlayModeToggleTest.AfterThePlayerIsGoneClicksDoNothingAndOnlyFrameAndCaptionAreDrawn
    ADSR_ControlUITest.DraggingTheSustainSegmentSetsTheSustainLevel
    AudioNodeUITest.PanKnobDraggedFullyRightSilencesTheLeftOutput
    SamplePlayerUITest.PlayStartsALoadedDrumPadAndStopReleasesIt
    Snapshot.SamplerPanelRecording
    FingerprintBoxTest.AClickSelectsAndASecondRightClickUnlearns
    SmokeGraphTest.TheBandFollowsTheSelectedPadsScanRange
    SmokeGraphTest.ThresholdModeDragsTheParametersOrThePadsThresholds)
string(REPLACE ";" " " focusTests "${KETTLERUN_KEYBOARD_FOCUS_TESTS}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/keyboard-focus-tests.cmake"
    "set_tests_properties(${focusTests} PROPERTIES RESOURCE_LOCK keyboardFocus)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/keyboard-focus-tests.cmake")
