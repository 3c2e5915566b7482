import { Sparkles } from "lucide-react";
import { useState } from "react";
import { useAuth } from "../auth/useAuth";
import { navigate } from "../navigation/route";
import { StatusDot } from "../ui/StatusDot";
import { Composer } from "./Composer";
import styles from "./HomeScreen.module.css";
import { IdeaCard } from "./IdeaCard";
import { IDEAS, QUICK_ACTIONS } from "./prompts";

/** The start screen: the new-task composer with a few ways into it. */
export function HomeScreen() {
  const { client } = useAuth();
  const [prompt, setPrompt] = useState("");

  const chooseIdea = (next: string) => {
    setPrompt(next);
    document.querySelector("textarea")?.focus();
  };

  return (
    <div className={styles.home}>
      <section className={styles.hero}>
        <p className={styles.eyebrow}>
          <StatusDot /> YOUR AMBITION, IN MOTION
        </p>
        <h1 className={styles.heading}>What can I grow for you?</h1>
        <p className={styles.line}>From the first idea to the final file. Let’s make it happen.</p>
        <div className={styles.composer}>
          <Composer client={client} initialPrompt={prompt} onAccepted={(task) => navigate(`tasks/${task.sessionId}`)} />
        </div>
        <div className={styles.quickActions}>
          {QUICK_ACTIONS.map(({ label, prompt: text, icon: Icon }) => (
            <button key={label} type="button" className={styles.quickAction} onClick={() => setPrompt(text)}>
              <Icon aria-hidden="true" size={15} />
              {label}
            </button>
          ))}
        </div>
      </section>
      <section className={styles.ideas} aria-labelledby="home-ideas-heading">
        <h2 id="home-ideas-heading" className={styles.ideasHeading}>
          Less busywork. More possibility.
        </h2>
        <p className={styles.ideasLine}>
          <Sparkles aria-hidden="true" size={14} /> A few ideas to get started
        </p>
        <div className={styles.ideaGrid}>
          {IDEAS.map((idea) => (
            <IdeaCard key={idea.label} idea={idea} onChoose={chooseIdea} />
          ))}
        </div>
      </section>
      <footer className={styles.footer}>A workspace for your ambition.</footer>
    </div>
  );
}
