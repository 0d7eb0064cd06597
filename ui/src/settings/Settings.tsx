import { SideMenu } from "../widgets/SideMenu";
import { AboutSection } from "./AboutSection";
import { AppearanceSection } from "./AppearanceSection";
import { HelpSection } from "./HelpSection";
import { SafetySection } from "./SafetySection";
import { SETTINGS_SECTIONS, sectionLabel, type SettingsSectionId } from "./sections";
import { ShortcutSection } from "./ShortcutSection";
import { StartupSection } from "./StartupSection";
import { UpdatesSection } from "./UpdatesSection";
import "./settings.css";

export function SettingsRail({ section, onSection }: { section: SettingsSectionId; onSection: (id: SettingsSectionId) => void }) {
  return <SideMenu title="Settings sections" items={[...SETTINGS_SECTIONS]} active={section} onChoose={onSection} />;
}

function SectionBody({ section }: { section: SettingsSectionId }) {
  switch (section) {
    case "appearance":
      return <AppearanceSection />;
    case "startup":
      return <StartupSection />;
    case "shortcut":
      return <ShortcutSection />;
    case "updates":
      return <UpdatesSection />;
    case "help":
      return <HelpSection />;
    case "about":
      return <AboutSection />;
    case "safety":
      return <SafetySection />;
  }
}

/** The selected settings section under its heading. */
export function SettingsScreen({ section }: { section: SettingsSectionId }) {
  return (
    <section className="screen screen--narrow" aria-labelledby="settings-heading">
      <header className="screen__header">
        <h1 id="settings-heading">{sectionLabel(section)}</h1>
      </header>
      <div className="screen__body">
        <div className="settings">
          <SectionBody key={section} section={section} />
        </div>
      </div>
    </section>
  );
}
