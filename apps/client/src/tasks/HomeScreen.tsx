import { Sparkles } from "lucide-react";
import { useState } from "react";
import { useAuth } from "../auth/useAuth";
import { navigate } from "../navigation/route";
import { Composer } from "./Composer";
import { IdeaCard } from "./IdeaCard";
import { IDEAS, QUICK_ACTIONS } from "./prompts";
import "./home.css";

/** The start screen: the new-task composer with a few ways into it. */
export function HomeScreen() {
  const { client } = useAuth();
  const [prompt, setPrompt] = useState("");

  const chooseIdea = (next: string) => {
    setPrompt(next);
    document.querySelector("textarea")?.focus();
  };

  return (
    <div className="home">
      <section className="home-hero">
        <p className="home-eyebrow">
          <span className="status-dot" aria-hidden="true" /> YOUR AMBITION, IN MOTION
        </p>
        <h1 className="home-heading">What can I grow for you?</h1>
        <p className="home-line">From the first idea to the final file. Let’s make it happen.</p>
        <Composer client={client} initialPrompt={prompt} onAccepted={(task) => navigate(`tasks/${task.sessionId}`)} />
        <div className="quick-actions">
          {QUICK_ACTIONS.map(({ label, prompt: text, icon: Icon }) => (
            <button key={label} type="button" className="quick-action" onClick={() => setPrompt(text)}>
              <Icon aria-hidden="true" size={15} />
              {label}
            </button>
          ))}
        </div>
      </section>
      <section className="home-ideas" aria-labelledby="home-ideas-heading">
        <h2 id="home-ideas-heading" className="home-ideas-heading">
          Less busywork. More possibility.
        </h2>
        <p className="home-ideas-line">
          <Sparkles aria-hidden="true" size={14} /> A few ideas to get started
        </p>
        <div className="idea-grid">
          {IDEAS.map((idea) => (
            <IdeaCard key={idea.label} idea={idea} onChoose={chooseIdea} />
          ))}
        </div>
      </section>
      <footer className="home-footer">A workspace for your ambition.</footer>
    </div>
  );
}
