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

# Tests that need the display's keyboard focus, or move the display's own
# pointer, or type through it, each get an X server of their own
# (tests/support/with-private-home.sh): on the one the suite shares, any other
# test's window that comes to the front (a clicked button, an overlay, a
# panel) takes the focus from them.
set(KETTLERUN_KEYBOARD_FOCUS_TESTS
    ColorShifterTest.LayoutAndUntouchedScheme
    AP_LayoutMenu.ChangeColorsPutsAFocusedPanelOnTheHeader
    AP_EditorTest.LivePressesEnableWhileHeldAnywhereInTheWindow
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
    QueuedWindowEvents.KeysXlibReadAheadAreHandledWithNothingAfterThem
    KeyboardKeysTest.LosingFocusReleasesKeyAndMouseNotes
    PluginWindowCase.ASecondRequestBringsTheOpenWindowToTheFront
    PanelFixture.RefreshFollowsTheSlot
    RowFixture.DeleteRemovesTheEffectOnlyInAFocusedRow
    PluginWindowCase.TheCloseButtonTellsTheProcessorFirstAndTheNextRequestOpensANewWindow
    PluginWindowCase.ClosingAllGoesFromTheLastOpenedAndClosingOneProcessorsLeavesTheOthers
    PluginWindowCase.DeletingTheRootProcessorClosesEveryWindow
    PluginWindowSlot.ClearingOrReplacingAnEffectClosesItsWindowOutsideTheLocks
    PluginListCase.EachCommandOpensAnotherWindowThatLivesOnByItself
    AutomationControl.AddingGainBindsTheSlidersAndTheGraphToItsAutomator
    AutomationControl.AnEffectWithoutAutomationShowsAnEmptyListAndUnboundModulationSliders
    AutomationControl.DeleteDisablesTheRowsAutomatorAndLeavesTheSlidersBound
    AutomationControl.GainAutomatedAtHalfAMeasureRepeatsEverySecondUntilDeleted
    AutomationControl.LaysItselfOutAtItsSizeAndKeepsToTwoThirdsOfItsWidth
    AutomationControl.RowsFollowTheProcessorAndOutliveADetachedEditor
    AutomationControl.TheAddMenuGroupsTheParametersAndTintsEachGroup
    AutomationControl.ThePlayersAutomationSectionListsItsParameters
    AutomationControlLifetime.AnEditorStillOwnedAtShutdownIsDeletedOnce
    AutomationControlThreads.AddingAndDeletingAutomationWhileTheAudioThreadRenders
    PluginListCase.AScannedExternalEffectIsListedButNeverLoadsInASlot
    PluginListCase.RemovingAnEntryRewritesThePluginsFile
    PluginListCase.TheSharedCommandManagerKnowsManagePlugins
    ScreenTest.CoversTheUserAreaAndCentresThePanel
    ScreenTest.NullContentIsNeverShownAndDeleteAllClosesEveryOverlay
    ScreenTest.PanelThatLeavesTakesTheOverlayAlong
    SettingsWindowTest.DestroyingTheRootClosesEveryPanel
    SettingsWindowTest.FramesTheContentAndFollowsItsSize
    SettingsWindowTest.HidingTheContentClosesPanelAndOverlay
    SettingsWindowTest.PutOnDesktopWithoutParentDoesNothing
    Snapshot.AutomationControlWithGainAutomated
    Snapshot.AvailablePluginsWindow
    Snapshot.PluginWindowWithGenericEditor
    Snapshot.SettingsWindowOnScreen
    StepGridTest.DoubleClickOnARowAddsAQuarterBeatNoteWhereItLands
    StepGridTest.DragsMoveAndResizeFromTheirOriginsWithinTheirLimits
    StepGridTest.RowMovesTakeEachNoteIntoTheRowAboveItsOwnAndStopAtTheTopRow
    StepGridTest.TheBoxCursorChoosesTheDragModeAtMouseDown
    StepGridTest.DragsTouchOnlyNotesWithAnOriginInThisGrid
    StepGridEndToEnd.AnAddedNotePlaysInEveryBarUntilDeleted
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
    SmokeGraphTest.ThresholdModeDragsTheParametersOrThePadsThresholds
    KettlefoldTeach.SendToTeachesEachPadFromTheClickedFrame
    KettlefoldTeach.TaughtPadsRecordThePatternIntoTheStepGridOnBuild
    KettlefoldExport.WritesTheClipAsAType1FileAndKeepsOnlyTheLast)
# And the account form's tests that type into its fields through the server:
# another test's window taking the focus takes the keys with it.
list(APPEND KETTLERUN_KEYBOARD_FOCUS_TESTS
    LoginFormTyping.EachRefusedSignUpInputIsNamedOnTheFormAndNothingIsSent
    LoginFormTyping.ATypedSignUpInTheHubOpensTheProfileOrSaysTheServiceIsUnreachable)
# So do tests that count a still view's paints: on the shared server another
# test's window that opens over theirs and closes again uncovers it, and the
# server has it painted.
list(APPEND KETTLERUN_KEYBOARD_FOCUS_TESTS
    AP_EditorTest.MovedWindowRepaintsAndAStillOneDoesNot)
# And the store rows' tests: a row lights up under the pointer, which these
# tests move and read, and which another test's pointer may land on.
list(APPEND KETTLERUN_KEYBOARD_FOCUS_TESTS
    PresetRowsShown.TintAndIconsTellWhereTheItemIs
    PresetRowsShown.TheBuyIconLightsWhileThePointerIsAtTheRightEnd
    PresetRowsShown.TheHoverHighlightFadesInFiftyTicksThenTheTimerStops
    PresetRowsShown.ThePlayIconPlaysTheFileElseTheLink
    PresetRowsShown.ADragPastNinePixelsCarriesTheRowsOwnPathOrLink
    Snapshot.PresetRows)
# And a new user's way to the library from a pad's menu, and the built VST3's
# editor driven with the server's own pointer and keys.
list(APPEND KETTLERUN_KEYBOARD_FOCUS_TESTS
    PadLibraryFlow.ScanShowsItsProgressAndWhatItFoundAndTheMenuListsSamplesInNaturalOrder
    KettlerunVst3StoreRecord.APadGivenANewFileInTheEditorIsSavedAndReopenedWithoutTheOldClipsId)
# And a menu that opens later, once a reply has come: it closes itself about a
# twentieth of a second after another test's window takes the display's focus,
# which may be before the test has looked.
list(APPEND KETTLERUN_KEYBOARD_FOCUS_TESTS
    CellShown.MaintainersRightPressFetchesThePacksAndOpensTheMenu)
string(REPLACE ";" " " focusTests "${KETTLERUN_KEYBOARD_FOCUS_TESTS}")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/keyboard-focus-tests.cmake"
    "set_tests_properties(${focusTests} PROPERTIES ENVIRONMENT KETTLERUN_OWN_DISPLAY=1)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/keyboard-focus-tests.cmake")

# Editor-frame cases that need an X server of their own: a 1024-wide screen,
# and one without GLX. Under the suite's server the same cases skip.
find_program(KETTLERUN_XVFB_RUN xvfb-run)
if(KETTLERUN_XVFB_RUN)
    add_test(NAME AP_EditorOwnDisplay.SmallScreen
        COMMAND "${KETTLERUN_XVFB_RUN}" -a -s "-noreset -screen 0 1024x768x24"
            "${CMAKE_CURRENT_SOURCE_DIR}/support/with-private-home.sh" "$<TARGET_FILE:KettlerunTests>"
            "--gtest_filter=AP_EditorOwnDisplay.ScaleOfA1024WideScreenHoldsForTheNextEditor")
    add_test(NAME AP_EditorOwnDisplay.NoGlx
        COMMAND "${KETTLERUN_XVFB_RUN}" -a -s "-noreset -screen 0 1280x1024x24 -extension GLX"
            "${CMAKE_CURRENT_SOURCE_DIR}/support/with-private-home.sh" "$<TARGET_FILE:KettlerunTests>"
            "--gtest_filter=AP_EditorOpenGL.WithoutGlxTheEditorStaysOnSoftwareRendering")
    set_tests_properties(AP_EditorOwnDisplay.SmallScreen AP_EditorOwnDisplay.NoGlx PROPERTIES
        TIMEOUT 300
        FAIL_REGULAR_EXPRESSION "Leaked objects detected: |JUCE Assertion failure in |SKIPPED")
endif()
