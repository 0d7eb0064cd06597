import { platformTexts } from "../platform/texts";
import { APP_VERSION } from "../version";

const PRIVACY = [
  platformTexts.privacyLocal,
  "Sign-in uses your email address and a one-time code. Your profile can include a name, photo, short status, and tags for skills, languages, and domains.",
  "Messages and files (up to 25 MB) are stored so the people in that chat can read them later. A topic room is open to any signed-in person who joins it. A direct chat or group is limited to its members.",
  "Traffic uses HTTPS, and the database host stores data at rest. Messages are not end-to-end encrypted. Brackwen can access stored messages to operate Tallowin and to review reports.",
  "A report keeps the reason, any note, and a copy of the message text, even if that message is deleted later. You can see reports you filed. Other trainers cannot. Brackwen reviews reports in the project database.",
  "A block hides that person’s messages from you and stops new direct messages either way. The other person is not told that you blocked them.",
  platformTexts.privacyDevice,
  "Deleting your own message clears its text and any file. Others then see “Message deleted.” Deleting your account removes the login, profile photo, and the contents of your messages. Reports already filed stay, without that login attached.",
  "Tallowin is for people 18 and older. Privacy questions go to the contact on the page where you downloaded Tallowin.",
];

const TERMS = [
  "Creating an account means you agree to these terms. You must be 18 or older.",
  "Use Tallowin to talk with other trainers. Do not send confidential client tasks, client data, or anything you are not allowed to share. Most trainers are under an NDA.",
  "Do not harass, spam, or impersonate someone else. Other people can block you and report a message.",
  "You can delete your own messages and your account in Profile. Brackwen may remove a message or an account that breaks these terms, including after a report of a leak or harassment.",
  "The service is provided as available. History can be interrupted if the database is down. Tallowin does not promise that a message stays private from the operator or the database host.",
  "These terms can be updated in the app. Continuing to use Tallowin after an update means you accept the new terms.",
];

export function AboutSection() {
  return (
    <article className="settings-prose">
      <h2>About</h2>
      <p>Tallowin {APP_VERSION}. For people 18 and older.</p>
      <hr />
      <h2>Privacy policy</h2>
      {PRIVACY.map((text) => (
        <p key={text}>{text}</p>
      ))}
      <hr />
      <h2>Terms</h2>
      {TERMS.map((text) => (
        <p key={text}>{text}</p>
      ))}
    </article>
  );
}
