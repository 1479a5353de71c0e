// The system's look-and-feel: the palette derived from one seed colour, the
// drawing of the framework's controls, the vector icons and the two embedded
// faces. Making one the framework's default installs the system's look; nothing
// owns it: the framework deletes it at shutdown.
// Reseeding and drawing run on the message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Holds the palette in two forms, as private Colour members for its own derivations and as colour
// ids for everyone else; setSeedColor is what keeps them in step. DeletedAtShutdown calls delete
// on whatever is still alive at the end, so an instance that lasts until then must have been made
// with new.
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    // The palette. Every view reads these with findColour; the gaps stay unset.
    enum ColorIds
    {
        // The numbers lie far below the range JUCE uses for its own controls, so both sets can
        // share one look-and-feel without clashing. They are written out one by one, so adding or
        // removing an entry does not shift the others.
        backgroundColorId = 10000,
        panelColorId = 10001,
        outlineColorId = 10002,
        accentColorId = 10005,
        textColorId = 10006,
        paleColorId = 10007,
        labelColorId = 10008,
        accentBlend50ColorId = 10009,
        accentBlend75ColorId = 10010,
        // Derived from the panel colour, a darker shade of it.
        panelShadowColorId = 10017,
        controlColorId = 10020,
        // The one input among the derived colours: it holds the seed last passed to setSeedColor.
        // Setting this id directly changes no other colour.
        seedColorId = 10021,
        linkColorId = 10023,
        // The plain colours do not depend on the seed; use them where a meaning must keep its
        // colour in every scheme.
        redColorId = 10024,
        greenColorId = 10025,
        blueColorId = 10026,
        greyColorId = 10027,
        yellowColorId = 10028,
        lightBlueColorId = 10029,
        orangeRedColorId = 10030,
        // The accent pushed towards the background's side: paler and brighter in a light scheme,
        // much darker in a dark one.
        accentShadeColorId = 10031,
        // The opposite of the shade: the accent pulled towards black in a light scheme and towards
        // white in a dark one.
        accentContrastColorId = 10032,
        whiteColorId = 10033,
        deepBackgroundColorId = 10034
    };

    // The two embedded faces, one holder for the whole process while any style
    // sheet holds it.
    class Typefaces
    {
    public:
        // Public only because getShared builds the object through std::make_shared; calling it
        // directly parses both fonts again and shares nothing.
        Typefaces();

        // Keep the returned pointer for as long as the faces are needed, since the process-wide
        // reference is weak and does not hold them.
        static std::shared_ptr<Typefaces> getShared();

        // Both pointers are const and set once in the constructor, so holders can read them
        // without the lock that guards getShared.
        const juce::Typeface::Ptr upright;
        const juce::Typeface::Ptr italic;

    private:
        JUCE_DECLARE_NON_COPYABLE (Typefaces)
    };

    // Leaves a complete palette and icon set behind, so the sheet can be installed without a call
    // to setSeedColor.
    StyleSheet();
    ~StyleSheet() override;

    // Rederives the palette from the seed, rebuilds the icons and copies the
    // palette onto the framework's colour ids.
    void setSeedColor (juce::Colour seed, float saturation, float contrast);
    // Already the last step of setSeedColor. It must not run before a palette exists, because it
    // copies the derived members as they stand.
    void applyColorsToJuceIds();

    // (Re)defines every icon in the current palette.
    void buildIcons();

    // Overridden so that text uses the embedded faces even when a font asks for another family by
    // name.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // The two factors of the last setSeedColor.
    float saturation = 0.0f;
    // Writing to this or to saturation changes no colour by itself, and the next setSeedColor
    // overwrites both.
    float contrast = 0.0f;

    // Icons, by number or by name.
    static constexpr int numFirstIcons = 19;
    // The size of the second array. A new named icon needs a higher count here, since
    // moreIcons[63] is the last valid element.
    static constexpr int numMoreIcons = 64;
    // 19 + 64 = 83, so valid numbers run from 0 to 82.
    static constexpr int numIcons = numFirstIcons + numMoreIcons;
    // The reference stays valid as long as the sheet lives: reseeding changes the icons in place
    // and the arrays never move.
    juce::DrawablePath& getIcon (int number);

    //==============================================================================
    int getDefaultScrollbarWidth() override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&,
                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    // The popup background id is set to fully transparent, so the ground of a menu has to come
    // from here and not from that colour.
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    // What drawLabel writes: a password label's text as asterisks, unless its owner has
    // marked it as showing its own placeholder (the property below set to true).
    static juce::String labelTextToShow (const juce::Label& label);
    // Set on the label through its getProperties(). A label without the property counts as not
    // marked, so a password is masked unless its owner says otherwise.
    static constexpr const char* showsPlaceholderProperty = "showsPlaceholder";

    // The minimum and maximum positions carry meaning only for the styles with two or three
    // thumbs. All three positions are pixel coordinates along the slider's axis, not proportions.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                const juce::Slider::SliderStyle, juce::Slider&) override;
    // The position is a proportion from 0 to 1 and the angles are radians clockwise from the top,
    // so the pointer stands at start + position * (end - start). With angles of 1.2 pi and 2.8 pi,
    // a position of 0.5 gives 2 pi, straight up.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;

    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver,
                                bool isMouseDown, int columnFlags) override;

private:
    // This sheet's share in the common faces. It is taken before the constructor body runs and is
    // never null, which is why getTypefaceForFont uses it unchecked.
    std::shared_ptr<Typefaces> typefaces;

    // Both arrays are declared ahead of the named references below, which bind to their elements.
    juce::DrawablePath firstIcons[numFirstIcons];
    juce::DrawablePath moreIcons[numMoreIcons];

    // The values derived by the last setSeedColor.
    juce::Colour background, deepBackground, panel, control, outline;
    // Plain copies that do not follow a setColour on the matching id; only setSeedColor refreshes
    // them.
    juce::Colour accent, text, pale, label, accentBlend50, accentBlend75;

public:
    // Each name is a second way to reach an array element, not an icon of its own: powerIcon is
    // the object getIcon (0) returns. Reordering these names means changing the indexes with them,
    // because code that goes by number would otherwise show another icon.
    juce::DrawablePath& powerIcon = firstIcons[0];
    juce::DrawablePath& powerOnIcon = firstIcons[1];
    juce::DrawablePath& boltIcon = firstIcons[2];
    juce::DrawablePath& recordIcon = firstIcons[3];
    juce::DrawablePath& recordOnIcon = firstIcons[4];
    juce::DrawablePath& ringIcon = firstIcons[5];
    juce::DrawablePath& ringOnIcon = firstIcons[6];
    juce::DrawablePath& stackIcon = firstIcons[7];
    juce::DrawablePath& playIcon = firstIcons[8];
    juce::DrawablePath& pauseIcon = firstIcons[9];
    juce::DrawablePath& playOnIcon = firstIcons[10];
    juce::DrawablePath& playOffIcon = firstIcons[11];
    juce::DrawablePath& exportIcon = firstIcons[12];
    juce::DrawablePath& stopIcon = firstIcons[13];
    juce::DrawablePath& nextIcon = firstIcons[14];
    juce::DrawablePath& previousIcon = firstIcons[15];
    juce::DrawablePath& stopOnIcon = firstIcons[16];
    juce::DrawablePath& uploadIcon = firstIcons[17];
    juce::DrawablePath& downloadIcon = firstIcons[18];
    // From here the number for getIcon is the index plus 19: this one is getIcon (19).
    juce::DrawablePath& savePresetIcon = moreIcons[0];
    juce::DrawablePath& shareIcon = moreIcons[1];
    juce::DrawablePath& closeIcon = moreIcons[2];
    juce::DrawablePath& loopIcon = moreIcons[3];
    juce::DrawablePath& loopTextIcon = moreIcons[4];
    juce::DrawablePath& loopOnIcon = moreIcons[5];
    juce::DrawablePath& targetIcon = moreIcons[6];
    juce::DrawablePath& targetTextIcon = moreIcons[7];
    juce::DrawablePath& targetOnIcon = moreIcons[8];
    juce::DrawablePath& bypassIcon = moreIcons[9];
    juce::DrawablePath& bypassOnIcon = moreIcons[10];
    juce::DrawablePath& threeLinesIcon = moreIcons[11];
    juce::DrawablePath& threeLinesOnIcon = moreIcons[12];
    juce::DrawablePath& invertIcon = moreIcons[13];
    juce::DrawablePath& fourLinesIcon = moreIcons[14];
    juce::DrawablePath& fourLinesOnIcon = moreIcons[15];
    juce::DrawablePath& fourLinesAltIcon = moreIcons[16];
    juce::DrawablePath& fourLinesAltOnIcon = moreIcons[17];
    // SettingsWindow puts this on its Desktop button; by number it is 19 + 18 = 37.
    juce::DrawablePath& windowIcon = moreIcons[18];
    juce::DrawablePath& libraryIcon = moreIcons[19];
    juce::DrawablePath& libraryOnIcon = moreIcons[20];
    juce::DrawablePath& menuIcon = moreIcons[21];
    juce::DrawablePath& packIcon = moreIcons[22];
    juce::DrawablePath& packOnIcon = moreIcons[23];
    juce::DrawablePath& arrowUpIcon = moreIcons[24];
    juce::DrawablePath& arrowRightIcon = moreIcons[25];
    juce::DrawablePath& arrowUpOnIcon = moreIcons[26];
    juce::DrawablePath& arrowDownIcon = moreIcons[27];
    juce::DrawablePath& arrowDownOnIcon = moreIcons[28];
    juce::DrawablePath& homeIcon = moreIcons[29];
    juce::DrawablePath& homeOnIcon = moreIcons[30];
    juce::DrawablePath& starIcon = moreIcons[31];
    juce::DrawablePath& midiIcon = moreIcons[32];
    juce::DrawablePath& speakerIcon = moreIcons[33];
    juce::DrawablePath& quantizeIcon = moreIcons[34];
    juce::DrawablePath& addIcon = moreIcons[35];
    juce::DrawablePath& twoLinesIcon = moreIcons[36];
    juce::DrawablePath& folderIcon = moreIcons[37];
    juce::DrawablePath& fileIcon = moreIcons[38];
    juce::DrawablePath& lockIcon = moreIcons[39];
    juce::DrawablePath& dollarIcon = moreIcons[40];
    juce::DrawablePath& twoLinesGreenIcon = moreIcons[41];
    juce::DrawablePath& searchIcon = moreIcons[42];
    juce::DrawablePath& zoomInIcon = moreIcons[43];
    juce::DrawablePath& cameraIcon = moreIcons[44];
    juce::DrawablePath& cloudIcon = moreIcons[45];
    juce::DrawablePath& pageIcon = moreIcons[46];
    juce::DrawablePath& userIcon = moreIcons[47];
    juce::DrawablePath& envelopeIcon = moreIcons[48];
    juce::DrawablePath& slidersIcon = moreIcons[49];
    juce::DrawablePath& waveIcon = moreIcons[50];
    juce::DrawablePath& automationIcon = moreIcons[51];
    juce::DrawablePath& colorsIcon = moreIcons[52];
    juce::DrawablePath& settingsIcon = moreIcons[53];
    juce::DrawablePath& refreshIcon = moreIcons[54];
    juce::DrawablePath& barsIcon = moreIcons[55];
    // Keeps index 56 occupied, so the filter and step icons after it hold 57 to 63. By number it
    // is 75.
    juce::DrawablePath& emptyIcon = moreIcons[56]; // never defined
    juce::DrawablePath& lowPassIcon = moreIcons[57];
    juce::DrawablePath& highPassIcon = moreIcons[58];
    juce::DrawablePath& bandPassIcon = moreIcons[59];
    juce::DrawablePath& notchIcon = moreIcons[60];
    juce::DrawablePath& stepDownIcon = moreIcons[61];
    juce::DrawablePath& stepUpIcon = moreIcons[62];
    // The last element, getIcon (82), and so the one that numbers above the range are clamped to.
    juce::DrawablePath& pulseIcon = moreIcons[63];

private:
    // A copy's reference members would still point at the icons of the sheet it was copied from,
    // and dangle once that one is deleted.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
